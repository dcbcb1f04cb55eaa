# wcc and wcc_norms: similarities between rows and their norms, as the library computes them.

wcc_norms <- function(x, window, max_missing = 0.3) {
  x <- check_patterns(x, "x", double = FALSE, missing = "rows")
  lags <- check_window(window, ncol(x))
  max_missing <- check_max_missing(max_missing)
  if (!has_missing(x)) return(row_norms(x, lags$weights, lags$width))
  # a row that misses values has the norm of what remains
  norms <- row_norms(zero_missing(x), lags$weights, lags$width)
  norms[rows_beyond_limit(present_counts(x), ncol(x), max_missing, "x", "norms NA")] <- NA
  norms
}

# The sums S(row, other row) of every pair come from the library's many-pattern entry point
# (sums.R: cross_sums, and missing_similarities for rows that miss values); the quotient
# S / (A(x) A(y)) is then formed here, as the library forms it. Rows of extreme scale are first
# brought into range by a power of two (scale_rows), as mapping brings them, which leaves their
# similarities exact.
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
  x_norms <- row_norms(x, weights, width)
  y_norms <- if (same) x_norms else row_norms(y, weights, width)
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
