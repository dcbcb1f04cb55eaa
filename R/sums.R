# The sums of all pairs of rows, as the library computes them, for wcc, the analyses and the batch
# trainer's fused search: complete pairs (cross_sums), and pairs with missing values under the
# rule of missing.R (missing_similarities), many pairs per library call.
#
# The library's entry point that takes many patterns at once, wccassign, returns only each row's
# best similarity above 0. Given one row of y twice, with norms 1 and -1, and norms of 1 for the
# rows of x, it compares S(row, code) and -S(row, code) (dividing by -1 is exact): the winner is
# the first where S is above 0, the second where S is below 0, and best_wcc is |S| either way
# (signed_sums). The library sums a code equal bit for bit to the one before only once, so one
# call costs the sums of one code. Pairs with no winner are left: S is then 0, or NaN from a sum
# that overflowed. It is 0 when the largest values bound every partial sum far below the largest
# double; otherwise the library is asked for each such pair alone.

# wccassign with the code twice, norms 1 and -1, and all rows' norms 1: S(row, code) wherever it
# is above or below 0 (0 elsewhere), and which rows had neither. Only the first nobj rows of
# x_by_row are read.
signed_sums <- function(x_by_row, ones, code, weights, width, nobj, npoints) {
  found <- c_assign_by_row(x_by_row, ones[seq_len(nobj)], c(code, code), c(1, -1), 2L, weights,
                           width, npoints)
  sums <- found$similarity
  negative <- which(found$unit == 2L)
  sums[negative] <- -sums[negative]
  list(sums = sums, none = which(is.na(found$unit)))
}

# S(x[i, ], y[j, ]) for every pair, each exactly the sum wccdist gives; with upper, the pairs
# i <= j + offset alone (the rest stays 0), y being rows offset + 1, ... of the same matrix as x.
# Each call's copies (.C copies the chunk of rows and the outputs) are counted to the garbage rule.
cross_sums <- function(x, y, weights, width, upper = FALSE, offset = 0L) {
  npoints <- ncol(x)
  ny <- nrow(y)
  sums <- matrix(0, nrow(x), ny)
  unresolved <- list()
  y_by_column <- t(y)
  collect <- garbage_collector()
  for (rows in row_chunks(nrow(x), sum_chunk_rows(npoints, width))) {
    x_by_row <- as.double(t(x[rows, , drop = FALSE]))
    ones <- rep(1, length(rows))
    first <- rows[1L]
    columns <- if (upper) seq_len(ny)[seq_len(ny) + offset >= first] else seq_len(ny)
    for (j in columns) {
      nobj <- if (upper) min(length(rows), j + offset - first + 1L) else length(rows)
      signed <- signed_sums(x_by_row, ones, y_by_column[, j], weights, width, nobj, npoints)
      sums[rows[seq_len(nobj)], j] <- signed$sums
      collect(8 * (length(x_by_row) + 8 * nobj))
      zero <- signed$none
      if (length(zero)) unresolved[[length(unresolved) + 1L]] <- cbind(rows[zero], j)
    }
  }
  if (length(unresolved)) {
    pairs <- do.call(rbind, unresolved)
    if (!sums_cannot_overflow(x, y, weights)) {
      for (r in seq_len(nrow(pairs))) {
        sums[pairs[r, 1L], pairs[r, 2L]] <- c_crosscorr(x[pairs[r, 1L], ], y[pairs[r, 2L], ], weights, width)
      }
    } else {
      sums[pairs] <- 0
    }
  }
  sums
}

# No product of a value of x and one of y, no sum of npoints of them and no lag-weighted total can
# reach the largest double: every sum is then finite.
sums_cannot_overflow <- function(x, y, weights) {
  bound <- max(abs(x)) * max(abs(y)) * ncol(x) * (1 + 2 * sum(abs(weights[-1L])))
  is.finite(bound) && bound < .Machine$double.xmax / 4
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
      outer(row_norms(xc, weights, width), row_norms(yc, weights, width))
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
  result <- matrix(NA_real_, nrow(x), nrow(y))
  collect <- garbage_collector()
  for (rows in row_chunks(nrow(x), masked_chunk_rows(npoints, width))) {
    columns <- which(limits >= rows[1L])
    if (!length(columns)) next
    chunk <- lag_rows(x[rows, , drop = FALSE], x_missing[rows, , drop = FALSE], weights, width)
    for (j in columns) {
      nobj <- min(length(rows), limits[j] - rows[1L] + 1L)
      result[rows[seq_len(nobj)], j] <- masked_column(chunk, y[j, ], which(y_missing[j, ]), weights, width, nobj)
      collect(column_copies(chunk, nobj))
    }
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

# What a chunk of rows brings to every pair: its rows (missing values 0), one after another as
# the library reads them, where in them values are missing (absent, ascending), the norms of the
# rows, and, when some value is missing, for each lag k >= 1 the rows cut for the lag's forward
# and backward sums. forward[[k]] holds x[j] for j = 1 ... npoints - k, kept only where x[j + k]
# is present too, and backward[[k]] holds x[j + k], kept only where x[j] is present: with the
# other pattern cut in the same way (masked_column), every product of the lag's sum in the masked
# pair is the product of the two cuts at the same place, or 0 where the pair leaves a position out.
lag_rows <- function(values, missing, weights, width) {
  npoints <- ncol(values)
  by_row <- as.double(t(values))
  absent <- which(t(missing))
  chunk <- list(by_row = by_row, absent = absent, nrows = nrow(values), npoints = npoints,
                norms = c_norms_by_row(by_row, nrow(values), npoints, weights, width),
                complete = !length(absent))
  if (!chunk$complete && width > 1L) {
    present <- !missing
    cut <- function(from, to) as.double(t(values[, from, drop = FALSE] * present[, to, drop = FALSE]))
    lags <- seq_len(width - 1L)
    chunk$forward <- lapply(lags, function(k) cut(seq_len(npoints - k), seq_len(npoints - k) + k))
    chunk$backward <- lapply(lags, function(k) cut(seq_len(npoints - k) + k, seq_len(npoints - k)))
  }
  chunk
}

# The first nobj rows of a chunk's pattern vector (length npoints each), to be read by a call
# that reads no further: the vector itself, since .C copies it whole, unless most of it would be
# copied for nothing.
first_rows <- function(by_row, nobj, npoints) {
  used <- nobj * npoints
  if (used < 0.25 * length(by_row)) by_row[seq_len(used)] else by_row
}

# The bytes one column of masked_pairs leaves behind: the copies .C makes of the 2 width + 1
# vectors it is given, and the two masked copies (first_rows: at most the chunk, at least the rows
# used).
column_copies <- function(chunk, nobj) {
  8 * (2 * length(chunk$forward) + 5) * min(length(chunk$by_row), 4 * as.double(nobj) * chunk$npoints)
}

# The norms of the first nobj patterns of by_row with the values at gaps (positions in by_row)
# set to 0: a copy zeroed at the few gaps, rather than every value multiplied by a mask.
masked_norms <- function(by_row, gaps, nobj, npoints, weights, width) {
  masked <- first_rows(by_row, nobj, npoints)
  masked[gaps] <- 0
  c_norms_by_row(masked, nobj, npoints, weights, width)
}

# The masked similarities of the first nobj rows of a chunk (lag_rows) with one row y (missing
# values 0; y_absent says which positions it misses). Both norms are the library's norms of the
# masked patterns: of the rows with y's gaps zeroed, and of y once for each row, with that row's
# gaps zeroed. The sum: for a chunk of complete rows, the library's sum of the
# rows masked where y misses with y itself, one call. Otherwise it is put together as the
# library puts a sum together, from its parts: the sum at lag 0 of the rows and y (a position
# missing in either gives a product of 0, which changes no sum), then for each lag its forward
# and backward sums, each the lag-0 sum of the two cuts, times the lag's weight, added in the
# library's order. Every part is a sum of the same products in the same order as the library's,
# so the result has its bits. The rows are in range (scale_rows), so every sum is finite, and a
# sum that neither sign of y wins in signed_sums is 0.
masked_column <- function(chunk, y, y_absent, weights, width, nobj) {
  npoints <- length(y)
  used <- nobj * npoints
  ones <- rep(1, nobj)
  lag_sum <- function(by_row, code, width, npoints) {
    signed_sums(first_rows(by_row, nobj, npoints), ones, code, weights, width, nobj, npoints)$sums
  }
  # the rows' gaps among the first nobj rows, and y's gaps in each of them
  x_gaps <- chunk$absent[seq_len(findInterval(used, chunk$absent))]
  y_gaps <- if (length(y_absent)) as.vector(outer(y_absent, (seq_len(nobj) - 1) * npoints, "+"))
  if (chunk$complete) {
    masked_rows <- first_rows(chunk$by_row, nobj, npoints)
    masked_rows[y_gaps] <- 0
    x_norms <- c_norms_by_row(masked_rows, nobj, npoints, weights, width)
    sums <- lag_sum(masked_rows, y, width, npoints)
    return(sums / (x_norms * c_norms_by_row(y, 1L, npoints, weights, width)))
  }
  x_norms <- if (length(y_gaps)) masked_norms(chunk$by_row, y_gaps, nobj, npoints, weights, width) else
    chunk$norms[seq_len(nobj)]
  y_norms <- masked_norms(rep.int(y, nobj), x_gaps, nobj, npoints, weights, width)
  present <- rep(1, npoints)
  present[y_absent] <- 0
  sums <- lag_sum(chunk$by_row, y, 1L, npoints)
  for (k in seq_len(width - 1L)) {
    m <- npoints - k
    forward <- lag_sum(chunk$forward[[k]], y[seq_len(m) + k] * present[seq_len(m)], 1L, m)
    backward <- lag_sum(chunk$backward[[k]], y[seq_len(m)] * present[seq_len(m) + k], 1L, m)
    sums <- sums + forward * weights[k + 1L]
    sums <- sums + backward * weights[k + 1L]
  }
  sums / (x_norms * y_norms)
}
