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

# Whether x holds NA or NaN.
has_missing <- function(x) anyNA(x)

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

# The assignment target (assign.R) for rows that miss the given positions: the codes with those
# positions left out and the norms of what remains.
masked_assignment_target <- function(codes, target, positions) {
  if (!length(positions)) return(target)
  masked <- without_positions(codes, positions)
  assignment_target(masked, c_norms(masked, target$weights, target$width), target$weights, target$width)
}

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

# Similarities S(x', y') / (A(x') A(y')) of every row of x with every row of y, where x' and y'
# leave out the positions missing in either row of the pair: for each pair of groups (the rows
# that miss nothing among them) both sides are masked at the union of their positions, and the
# sums come from cross_sums as for complete rows, so a pair of complete rows has the bits it has
# without missing values elsewhere.
missing_similarities <- function(x, y, weights, width) {
  groups_of <- function(m) {
    groups <- missing_groups(m)
    c(list(list(rows = setdiff(seq_len(nrow(m)), unlist(lapply(groups, `[[`, "rows"))),
                positions = integer(0))), groups)
  }
  x_groups <- groups_of(x)
  y_groups <- groups_of(y)
  result <- matrix(NA_real_, nrow(x), nrow(y))
  for (a in x_groups) for (b in y_groups) {
    if (!length(a$rows) || !length(b$rows)) next
    positions <- union(a$positions, b$positions)
    xa <- without_positions(zero_missing(x[a$rows, , drop = FALSE]), positions)
    yb <- without_positions(zero_missing(y[b$rows, , drop = FALSE]), positions)
    sums <- cross_sums(xa, yb, weights, width)
    result[a$rows, b$rows] <- sums / outer(c_norms(xa, weights, width), c_norms(yb, weights, width))
  }
  result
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
