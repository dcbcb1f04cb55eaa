# Lag weights, the WCC similarity between rows, and the weighted norms of rows.

lag_weights <- function(width) {
  width <- check_count(width, "width", upper = max_width, upper_what = "lags")
  1 - seq.int(0L, width - 1L) / width
}

wcc_norms <- function(x, window) {
  x <- check_patterns(x, "x", double = FALSE)
  lags <- check_window(window, ncol(x))
  c_norms(x, lags$weights, lags$width)
}

# The library's entry point that takes many patterns at once, wccassign, returns only each row's
# best similarity above 0. Given one row of y twice, with norms 1 and -1, and norms of 1 for the
# rows of x, it compares S(row, code) and -S(row, code) (dividing by -1 is exact): the winner is
# the first where S is above 0, the second where S is below 0, and best_wcc is |S| either way.
# The library sums a code equal bit for bit to the one before only once, so one call costs the
# sums of one code. The quotient S / (A(code) A(row)) is then formed here, as the library forms
# it. Pairs with no winner are left: S is then 0, or NaN from a sum that overflowed. It is 0 when
# the largest values bound every partial sum far below the largest double; otherwise the library
# is asked for each such pair alone.
wcc <- function(x, y = NULL, window) {
  x <- check_patterns(x, "x")
  same <- is.null(y)
  y <- if (same) x else check_patterns(y, "y")
  if (ncol(y) != ncol(x)) {
    argument_error("y", "must have as many columns (%d) as 'x' has; it has %d", ncol(x), ncol(y))
  }
  lags <- check_window(window, ncol(x))
  weights <- lags$weights
  width <- lags$width
  x_norms <- c_norms(x, weights, width)
  y_norms <- if (same) x_norms else c_norms(y, weights, width)
  # With lag 0 alone S(a, b) and S(b, a) are the same sum in the same order: one triangle is
  # enough, and the matrix with more rows can go on the side that one call takes many of. Beyond
  # lag 0 the two lagged sums of a lag are added in the other order, so neither holds.
  if (width == 1L && same) {
    sums <- cross_sums(x, x, weights, width, upper = TRUE)
    lower <- lower.tri(sums)
    sums[lower] <- t(sums)[lower]
  } else if (width == 1L && nrow(y) > nrow(x)) {
    sums <- t(cross_sums(y, x, weights, width))
  } else {
    sums <- cross_sums(x, y, weights, width)
  }
  result <- sums / outer(x_norms, y_norms)
  dimnames(result) <- if (!is.null(rownames(x)) || !is.null(rownames(y))) list(rownames(x), rownames(y))
  result
}

# Rows of x per wccassign call: 256 kilobytes of them. Each call pays a fixed cost and then, per
# row, the copies .C makes in and out; measured (benchmarks/wcc.R), 256 KB beat 128 KB by 10-20 %,
# while 512 KB and more, whose copies no longer stay in cache, lost again at widths 1 and 5.
sum_chunk_rows <- function(npoints) max(1L, min(default_chunk_rows(npoints), as.integer(32768 %/% npoints)))

# S(x[i, ], y[j, ]) for every pair, each exactly the sum wccdist gives; with upper, the pairs
# i <= j + offset alone (the rest stays 0), y being rows offset + 1, ... of the same matrix as x.
cross_sums <- function(x, y, weights, width, upper = FALSE, offset = 0L) {
  npoints <- ncol(x)
  ny <- nrow(y)
  sums <- matrix(0, nrow(x), ny)
  unresolved <- list()
  y_by_column <- t(y)
  for (rows in row_chunks(nrow(x), sum_chunk_rows(npoints))) {
    x_by_row <- as.double(t(x[rows, , drop = FALSE]))
    ones <- rep(1, length(rows))
    first <- rows[1L]
    columns <- if (upper) seq_len(ny)[seq_len(ny) + offset >= first] else seq_len(ny)
    for (j in columns) {
      nobj <- if (upper) min(length(rows), j + offset - first + 1L) else length(rows)
      signed <- signed_sums(x_by_row, ones, y_by_column[, j], weights, width, nobj, npoints)
      sums[rows[seq_len(nobj)], j] <- signed$sums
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

# wccassign with the code twice, norms 1 and -1, and all rows' norms 1: S(row, code) wherever it
# is above or below 0 (0 elsewhere), and which rows had neither.
signed_sums <- function(x_by_row, ones, code, weights, width, nobj, npoints) {
  found <- .C("wccassign", x_by_row, ones, c(code, code), c(1, -1), width, weights,
              winners = integer(nobj), best_wcc = double(nobj), as.integer(nobj),
              as.integer(npoints), 2L, NAOK = TRUE, PACKAGE = "kelvara")
  sums <- found$best_wcc
  negative <- which(found$winners == 2L)
  sums[negative] <- -sums[negative]
  list(sums = sums, none = which(found$winners == 0L))
}

# No product of a value of x and one of y, no sum of npoints of them and no lag-weighted total can
# reach the largest double: every sum is then finite.
sums_cannot_overflow <- function(x, y, weights) {
  bound <- max(abs(x)) * max(abs(y)) * ncol(x) * (1 + 2 * sum(abs(weights[-1L])))
  is.finite(bound) && bound < .Machine$double.xmax / 4
}
