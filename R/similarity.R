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

# The similarity matrix comes from wccassign with one code at a time: with that code and with
# its negative, the best similarity of each row is max(s, 0) and max(-s, 0), so s is their
# difference exactly (negating a pattern negates every product and sum without rounding).
# Pairs with a row of norm 0 or NaN, and pairs whose difference is 0, are worked out one by
# one, as the library would.
wcc <- function(x, y = NULL, window) {
  x <- check_patterns(x, "x")
  y <- if (is.null(y)) x else check_patterns(y, "y")
  if (ncol(y) != ncol(x)) {
    argument_error("y", "must have as many columns (%d) as 'x' has; it has %d", ncol(x), ncol(y))
  }
  lags <- check_window(window, ncol(x))
  weights <- lags$weights
  width <- lags$width
  x_norms <- chunked_norms(x, weights, width)
  y_norms <- chunked_norms(y, weights, width)
  result <- matrix(NA_real_, nrow(x), nrow(y))
  if (!is.null(rownames(x)) || !is.null(rownames(y))) dimnames(result) <- list(rownames(x), rownames(y))
  for (rows in row_chunks(nrow(x), default_chunk_rows(ncol(x)))) {
    x_by_row <- as.double(t(x[rows, , drop = FALSE]))
    for (j in seq_len(nrow(y))) {
      code <- y[j, , drop = FALSE]
      above <- c_assign(x_by_row, x_norms[rows], code, y_norms[j], weights, width, ncol(x))$similarity
      below <- c_assign(x_by_row, x_norms[rows], -code, y_norms[j], weights, width, ncol(x))$similarity
      result[rows, j] <- above - below
    }
  }
  degenerate_x <- which(!(is.finite(x_norms) & x_norms != 0))
  degenerate_y <- which(!(is.finite(y_norms) & y_norms != 0))
  for (i in degenerate_x) for (j in seq_len(nrow(y))) {
    result[i, j] <- c_crosscorr(x[i, ], y[j, ], weights, width) / (y_norms[j] * x_norms[i])
  }
  for (j in degenerate_y) for (i in seq_len(nrow(x))) {
    result[i, j] <- c_crosscorr(x[i, ], y[j, ], weights, width) / (y_norms[j] * x_norms[i])
  }
  # A NaN similarity is never above 0, so it comes out of the difference as 0 too: the zeros
  # are worked out one by one, which tells a true 0 from NaN (a sum that overflowed).
  zeros <- which(result == 0, arr.ind = TRUE)
  for (r in seq_len(nrow(zeros))) {
    i <- zeros[r, 1L]
    j <- zeros[r, 2L]
    result[i, j] <- c_crosscorr(x[i, ], y[j, ], weights, width) / (y_norms[j] * x_norms[i])
  }
  result
}
