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
# of positions present (positions) and the rows beyond the limit (beyond) come with it.
missing_limit <- function(fit, x, max_missing, name, outcome = "given unit NA") {
  if (!has_missing(x)) return(fit)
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
# The target's codes, laid out one after another, are masked where they lie: one copy of them,
# and their norms in one call, as c_norms gives them for the masked codes.
masked_assignment_target <- function(codes, target, positions) {
  if (!length(positions)) return(target)
  npoints <- target$npoints
  by_row <- target$codes_by_row
  by_row[positions + rep((seq_len(target$ncodes) - 1) * npoints, each = length(positions))] <- 0
  target$codes_by_row <- by_row
  target$code_norms <- c_norms_by_row(by_row, target$ncodes, npoints, target$weights, target$width)
  target
}

# Units and similarities of a chunk of rows (missing values 0) whose rows in 'groups' miss values:
# the complete rows as assign_complete_chunk (mapping.R) assigns them; the others, brought into
# range (scale_rows), each group against the codes masked at its positions. The rows' norms come
# from one library call for the chunk; each group then costs one masked copy of the codes, their
# norms and one assignment (the same winners and bits as assign_complete_chunk against the masked
# target, without its fixed cost for every group).
assign_by_masks <- function(rows, groups, target) {
  npoints <- target$npoints
  ncodes <- target$ncodes
  fit <- list(unit = rep(NA_integer_, nrow(rows)), similarity = rep(NA_real_, nrow(rows)))
  masked <- unlist(lapply(groups, `[[`, "rows"))
  complete <- setdiff(seq_len(nrow(rows)), masked)
  if (length(complete)) {
    found <- assign_complete_chunk(rows[complete, , drop = FALSE], target)
    fit$unit[complete] <- found$unit
    fit$similarity[complete] <- found$similarity
  }
  by_row <- as.double(t(scale_rows(rows[masked, , drop = FALSE])))
  norms <- c_norms_by_row(by_row, length(masked), npoints, target$weights, target$width)
  norms[!(is.finite(norms) & norms > 0)] <- NaN
  place <- integer(nrow(rows))
  place[masked] <- seq_along(masked)
  unit <- fit$unit
  similarity <- fit$similarity
  collect <- garbage_collector()
  for (group in groups) {
    at <- place[group$rows]
    found <- assign_in_pieces(by_row[row_values(at, npoints)], norms[at],
                              masked_assignment_target(target$codes, target, group$positions))
    unit[group$rows] <- found$unit
    similarity[group$rows] <- found$similarity
    # the masked codes, their index and .C's copies; the group's rows, their index and copies
    collect(8 * 4 * (as.double(target$ncodes) * npoints + length(at) * npoints))
  }
  fit$unit <- unit
  fit$similarity <- similarity
  fit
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
# leave out the positions missing in either row of the pair. x and y come brought into range
# (scale_rows), so that no sum overflows. Pairs of complete rows are summed as without missing
# values (cross_sums), so they keep those bits; every pair with a missing value goes through
# masked_pairs, many pairs per library call, with the bits the library gives the masked pair.
missing_similarities <- function(x, y, weights, width) {
  x_missing <- is.na(x)
  y_missing <- is.na(y)
  x <- zero_missing(x)
  y <- zero_missing(y)
  x_masked <- which(rowSums(x_missing) > 0)
  y_masked <- which(rowSums(y_missing) > 0)
  x_whole <- setdiff(seq_len(nrow(x)), x_masked)
  y_whole <- setdiff(seq_len(nrow(y)), y_masked)
  result <- matrix(NA_real_, nrow(x), nrow(y))
  if (length(x_whole) && length(y_whole)) {
    xc <- x[x_whole, , drop = FALSE]
    yc <- y[y_whole, , drop = FALSE]
    result[x_whole, y_whole] <- cross_sums(xc, yc, weights, width) /
      outer(c_norms(xc, weights, width), c_norms(yc, weights, width))
  }
  # complete rows and rows with missing values in chunks of their own: a chunk of complete rows
  # meets each row of y in one call
  blocks <- list(list(x_whole, y_masked), list(x_masked, y_masked), list(x_masked, y_whole))
  for (block in blocks) {
    i <- block[[1L]]
    j <- block[[2L]]
    if (!length(i) || !length(j)) next
    result[i, j] <- masked_pairs(x[i, , drop = FALSE], x_missing[i, , drop = FALSE], y[j, , drop = FALSE],
                                 y_missing[j, , drop = FALSE], weights, width)
  }
  result
}

# The masked similarity of every row of x with every row of y (both with missing values as 0, and
# their logical matrices of what is missing), or with 'limits' of column j the first limits[j]
# rows alone (NA elsewhere). x goes in chunks of rows; each chunk meets each row of y in a few
# library calls that cover the whole chunk (masked_column).
masked_pairs <- function(x, x_missing, y, y_missing, weights, width, limits = NULL) {
  npoints <- ncol(x)
  if (is.null(limits)) limits <- rep(nrow(x), nrow(y))
  y_present <- !y_missing
  storage.mode(y_present) <- "double"
  result <- matrix(NA_real_, nrow(x), nrow(y))
  collect <- garbage_collector()
  for (rows in row_chunks(nrow(x), masked_chunk_rows(npoints, width))) {
    columns <- which(limits >= rows[1L])
    if (!length(columns)) next
    chunk <- lag_rows(x[rows, , drop = FALSE], !x_missing[rows, , drop = FALSE], weights, width)
    for (j in columns) {
      nobj <- min(length(rows), limits[j] - rows[1L] + 1L)
      result[rows[seq_len(nobj)], j] <- masked_column(chunk, y[j, ], y_present[j, ], weights, width, nobj)
    }
    # the chunk's lagged copies, and each column's masked copies of it
    collect(8 * (2 * width + 4) * as.double(length(rows)) * npoints)
    rm(chunk)
  }
  result
}

# Rows per chunk of masked pairs: each pair of a chunk with a row of y takes 2 width + 1 library
# calls where a complete pair takes one, each copying the chunk in and out, so the chunks hold a
# megabyte of rows rather than sum_chunk_rows' 256 KB (benchmarks/missing.R: 256 KB to 4 MB
# took the same time within 10 %, 128 KB and less up to twice as long).
masked_chunk_rows <- function(npoints, width) {
  rows_per_chunk(npoints, pair_work(npoints, width), bytes_per_row = 8 * as.double(npoints), budget = 2^20)
}

# What a chunk of rows brings to every pair: its rows (missing values 0) and which values are
# present, one after another as the library reads them, the norms of the rows, and, when some
# value is missing, for each lag k >= 1 the rows cut for the lag's forward and backward sums.
# forward[[k]] holds x[j] for j = 1 ... npoints - k, kept only where x[j + k] is present too, and
# backward[[k]] holds x[j + k], kept only where x[j] is present: with the other pattern cut in the
# same way (masked_column), every product of the lag's sum in the masked pair is the product of
# the two cuts at the same place, or 0 where the pair leaves a position out.
lag_rows <- function(values, present, weights, width) {
  npoints <- ncol(values)
  by_row <- as.double(t(values))
  chunk <- list(by_row = by_row, present = as.double(t(present)), npoints = npoints,
                norms = c_norms_by_row(by_row, nrow(values), npoints, weights, width),
                complete = all(present))
  if (!chunk$complete && width > 1L) {
    cut <- function(from, to) as.double(t(values[, from, drop = FALSE] * present[, to, drop = FALSE]))
    lags <- seq_len(width - 1L)
    chunk$forward <- lapply(lags, function(k) cut(seq_len(npoints - k), seq_len(npoints - k) + k))
    chunk$backward <- lapply(lags, function(k) cut(seq_len(npoints - k) + k, seq_len(npoints - k)))
  }
  chunk
}

# The masked similarities of the first nobj rows of a chunk (lag_rows) with one row y (missing
# values 0; present says which are there). Both norms are the library's norms of the masked
# patterns. The sum: for a chunk of complete rows, the library's sum of the rows masked where y
# misses with y itself, one call. Otherwise it is put together as the library puts a sum
# together, from its parts: the sum at lag 0 of the rows and y (a position missing in either
# gives a product of 0, which changes no sum), then for each lag its forward and backward sums,
# each the lag-0 sum of the two cuts, times the lag's weight, added in the library's order. Every
# part is a sum of the same products in the same order as the library's, so the result has its
# bits. The rows are in range (scale_rows), so every sum is finite, and a sum that neither sign of
# y wins in signed_sums is 0.
masked_column <- function(chunk, y, present, weights, width, nobj) {
  npoints <- length(y)
  ones <- rep(1, nobj)
  whole_y <- all(present == 1)
  # the first nobj rows, one after another, and which of their values are present
  values <- seq_len(nobj * npoints)
  rows <- if (nobj * npoints == length(chunk$by_row)) chunk$by_row else chunk$by_row[values]
  masked_rows <- if (whole_y) rows else rows * present
  x_norms <- if (whole_y) chunk$norms[seq_len(nobj)] else
    c_norms_by_row(masked_rows, nobj, npoints, weights, width)
  # .C copies the whole vector in and out, so rows beyond the first nobj go when they are many
  lag_sum <- function(by_row, code, width, npoints) {
    used <- nobj * npoints
    if (used < 0.6 * length(by_row)) by_row <- by_row[seq_len(used)]
    signed_sums(by_row, ones, code, weights, width, nobj, npoints)$sums
  }
  if (chunk$complete) {
    sums <- lag_sum(masked_rows, y, width, npoints)
    return(sums / (x_norms * c_norms_by_row(y, 1L, npoints, weights, width)))
  }
  y_norms <- c_norms_by_row(y * chunk$present[values], nobj, npoints, weights, width)
  sums <- lag_sum(rows, y, 1L, npoints)
  for (k in seq_len(width - 1L)) {
    m <- npoints - k
    forward <- lag_sum(chunk$forward[[k]], y[seq_len(m) + k] * present[seq_len(m)], 1L, m)
    backward <- lag_sum(chunk$backward[[k]], y[seq_len(m)] * present[seq_len(m) + k], 1L, m)
    sums <- sums + forward * weights[k + 1L]
    sums <- sums + backward * weights[k + 1L]
  }
  sums / (x_norms * y_norms)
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
