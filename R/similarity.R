# wcc and wcc_norms: similarities between rows and their norms, as the library computes them.

wcc_norms <- function(x, window, max_missing = 0.3) {
  x <- check_patterns(x, "x", double = FALSE, missing = "rows")
  lags <- check_window(window, ncol(x))
  max_missing <- check_max_missing(max_missing)
  if (!has_missing(x)) return(c_norms(x, lags$weights, lags$width))
  # a row that misses values has the norm of what remains
  norms <- c_norms(zero_missing(x), lags$weights, lags$width)
  norms[rows_beyond_limit(present_counts(x), ncol(x), max_missing, "x", "norms NA")] <- NA
  norms
}

# The library's entry point that takes many patterns at once, wccassign, returns only each row's
# best similarity above 0. Given one row of y twice, with norms 1 and -1, and norms of 1 for the
# rows of x, it compares S(row, code) and -S(row, code) (dividing by -1 is exact): the winner is
# the first where S is above 0, the second where S is below 0, and best_wcc is |S| either way.
# The library sums a code equal bit for bit to the one before only once, so one call costs the
# sums of one code. The quotient S / (A(code) A(row)) is then formed here, as the library forms
# it. Pairs with no winner are left: S is then 0, or NaN from a sum that overflowed. It is 0 when
# the largest values bound every partial sum far below the largest double; otherwise the library
# is asked for each such pair alone. Rows of extreme scale are first brought into range by a
# power of two (scale_rows), as mapping brings them, which leaves their similarities exact.
wcc <- function(x, y = NULL, window, max_missing = 0.3) {
  x <- check_patterns(x, "x", missing = "rows")
  same <- is.null(y)
  y <- if (same) x else check_patterns(y, "y", missing = "rows")
  if (ncol(y) != ncol(x)) {
    argument_error("y", "must have as many columns (%d) as 'x' has; it has %d", ncol(x), ncol(y))
  }
  lags <- check_window(window, ncol(x))
  max_missing <- check_max_missing(max_missing)
  x <- scale_rows(x)
  y <- if (same) x else scale_rows(y)
  weights <- lags$weights
  width <- lags$width
  if (has_missing(x) || has_missing(y)) {
    result <- missing_similarities(x, y, weights, width)
    beyond <- rows_beyond_limit(present_counts(x), ncol(x), max_missing, "x", "similarities NA")
    result[beyond, ] <- NA
    if (same) result[, beyond] <- NA
    if (!same) result[, rows_beyond_limit(present_counts(y), ncol(y), max_missing, "y", "similarities NA")] <- NA
    dimnames(result) <- if (!is.null(rownames(x)) || !is.null(rownames(y))) list(rownames(x), rownames(y))
    return(result)
  }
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
