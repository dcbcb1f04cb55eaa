# Missing values (NA or NaN) in rows: the rule by which such a row is compared, and the grouping
# of rows by the positions they miss, which lets the library's entry points apply the rule.
#
# The rule: a row is compared with another pattern (a code, or another row) on the positions
# both have. Every position missing in either is left out of both patterns, at every lag: it is
# set to 0 in both, so no product that touches it enters the sum, while the other positions keep
# their places and lags. Both norms are taken over what remains: the norm of the masked row and
# the norm of the masked code. A row missing every position has no similarity (NaN) to anything.
# Rows missing the same positions share one masked copy of the codes, so data whose rows all
# miss the same channels cost one extra set of code norms, not one per row.

# How much of a row may be missing. Under the rule a row compared on fewer positions scores
# higher while it lands less often where its complete row does: with one missing stretch per row
# (benchmarks/missing_share.R, 441 points, window 20) 95 / 92 / 91 % of the rows stay on their
# complete row's unit at 10 / 20 / 30 % missing, then 89, 87, 82, 77, 63 and 34 % at 40 to 90 %.
# So rows that miss more than 30 % of their positions get no unit (NA) by default, with a message
# that names them: max_missing = 0.3 in every function that takes rows (written out in each
# signature, as the help pages show it); max_missing = 1 takes every row that has a value.

check_max_missing <- function(max_missing) check_number(max_missing, "max_missing", 0, 1)

# The number of positions each row has (its values present), chunk by chunk.
present_counts <- function(x) {
  if (!has_missing(x)) return(rep(ncol(x), nrow(x)))
  counts <- lapply(row_chunks(nrow(x), rows_per_chunk(ncol(x))), function(rows) {
    as.integer(rowSums(!is.na(x[rows, , drop = FALSE])))
  })
  unlist(counts)
}

# The rows of x that miss more than max_missing of their positions, named in a message (what
# they get, e.g. "given unit NA", completes it).
rows_beyond_limit <- function(counts, npoints, max_missing, name, outcome) {
  beyond <- beyond_limit(counts, npoints, max_missing)
  if (length(beyond)) {
    message(sprintf("'%s' row(s) %s miss more than %s %% of their positions (max_missing = %s): %s",
                    name, row_list(beyond), format(100 * max_missing), format(max_missing), outcome))
  }
  beyond
}

# Which of the counts of positions present (of npoints) miss more than max_missing of them.
beyond_limit <- function(counts, npoints, max_missing) which(npoints - counts > max_missing * npoints)

# A mapping fit (map_rows) of the rows of x with the rows beyond max_missing given no unit (unit,
# similarity and second unit NA) and named in a message; when x misses values, each row's number
# of positions present (positions) and the rows beyond the limit (beyond) come with it. A fit
# that says it missed nothing (missing FALSE) spares the look over x.
missing_limit <- function(fit, x, max_missing, name, outcome = "given unit NA") {
  if (isFALSE(fit$missing) || !has_missing(x)) return(fit)
  positions_limit(fit, present_counts(x), ncol(x), max_missing, name, outcome)
}

# The same for rows whose numbers of positions present are known (positions), out of npoints:
# rows that lie on workers, which count them there.
positions_limit <- function(fit, positions, npoints, max_missing, name, outcome = "given unit NA") {
  fit$positions <- positions
  fit$beyond <- rows_beyond_limit(positions, npoints, max_missing, name, outcome)
  for (field in intersect(c("unit", "similarity", "second"), names(fit))) fit[[field]][fit$beyond] <- NA
  fit
}

# The rows of x that miss values, grouped by the positions they miss: a list of
# list(rows, positions), one per set of positions, in the order of their first rows. Empty when
# nothing is missing.
missing_groups <- function(x) {
  if (!has_missing(x)) return(list())
  missing <- is.na(x)
  rows <- which(rowSums(missing) > 0)
  masks <- missing[rows, , drop = FALSE]
  # rows that all miss the same positions (dead channels) are one group, found without a key per row
  if (all(masks == rep(masks[1L, ], each = length(rows)))) {
    return(list(list(rows = rows, positions = which(masks[1L, ]))))
  }
  keys <- vapply(seq_along(rows), function(r) paste(which(masks[r, ]), collapse = ","), "")
  lapply(split(rows, factor(keys, levels = unique(keys))), function(members) {
    list(rows = unname(members), positions = which(missing[members[1L], ]))
  })
}

# x with its missing values set to 0: the masked rows of the rule.
zero_missing <- function(x) {
  if (has_missing(x)) x[is.na(x)] <- 0
  x
}

# The patterns of m with the given positions left out (set to 0).
without_positions <- function(m, positions) {
  if (length(positions)) m[, positions] <- 0
  m
}

# Positions of the values of the given rows (1-based) in a pattern matrix stored one pattern
# after another, as the library reads it.
row_values <- function(rows, npoints) as.vector(outer(seq_len(npoints), (rows - 1) * npoints, "+"))

# Runs assign(rows, positions) for the rows that miss nothing (positions empty) and for each
# group of rows that miss the same positions, and puts the results (a list of vectors, one
# entry per row given) back in row order.
by_missing_group <- function(nrows, groups, assign) {
  masked <- unlist(lapply(groups, `[[`, "rows"))
  parts <- c(list(list(rows = setdiff(seq_len(nrows), masked), positions = integer(0))), groups)
  result <- NULL
  for (part in parts) {
    if (!length(part$rows)) next
    fit <- assign(part$rows, part$positions)
    if (is.null(result)) result <- lapply(fit, function(v) v[rep(NA_integer_, nrows)])
    for (name in names(fit)) result[[name]][part$rows] <- fit[[name]]
  }
  result
}

# The online trainers draw whole rows, so they take complete rows only; the message says what to
# do instead. Inf and -Inf are left to check_patterns, which names them.
check_complete <- function(x, name) {
  if (!is.numeric(x) || !has_missing(x)) return(invisible(x))
  rows <- which(rowSums(is.na(if (is.matrix(x)) x else matrix(x, nrow = 1L))) > 0)
  argument_error(name, "has missing values (NA or NaN) in row(s) %s; the online trainers need complete rows: train_batch() takes rows with missing values (see ?wcc for the rule), or leave those rows out, e.g. %s[stats::complete.cases(%s), ]",
                 row_list(rows), name, name)
}

# x with each missing value replaced by its column's mean over the values present (0 for a
# column with none).
column_means_for_missing <- function(x) {
  if (!has_missing(x)) return(x)
  means <- colMeans(x, na.rm = TRUE)
  means[is.nan(means)] <- 0
  missing <- which(is.na(x), arr.ind = TRUE)
  x[missing] <- means[missing[, 2L]]
  x
}
