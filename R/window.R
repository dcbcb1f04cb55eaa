# The lag window: lag weights, the window argument, and the positive-definiteness of its weights.

lag_weights <- function(width) {
  triangular_weights(check_count(width, "width", upper = max_width, upper_what = "lags"))
}

# The triangular weights of a checked width: 1 at lag 0, falling by 1 / width per lag.
triangular_weights <- function(width) 1 - seq.int(0L, width - 1L) / width

# The lag window: one whole number (a width, triangular weights) or a vector of lag weights that
# starts with 1, the weight of lag 0. Returns list(weights, width) for the library. Weights must
# make a positive definite band matrix for patterns of npoints points (see definite_window).
check_window <- function(window, npoints, name = "window") {
  if (!is.numeric(window) || length(window) < 1L || any(!is.finite(window))) {
    argument_error(name, "must be a window width (one whole number) or a vector of finite lag weights")
  }
  if (length(window) == 1L) {
    width <- check_count(window, name, upper = max_width, upper_what = "lags")
  } else {
    if (window[1L] != 1) {
      argument_error(name, "as lag weights must start with 1, the weight of lag 0 (as lag_weights() gives)")
    }
    width <- length(window)
    if (width > max_width) argument_error(name, "has %d lag weights, more than the %d allowed", width, max_width)
  }
  # before the weights are made: a huge width would otherwise allocate them first
  if (width > npoints) {
    argument_error(name, "is %d lags wide, more than the pattern length %d", width, npoints)
  }
  weights <- if (length(window) == 1L) triangular_weights(width) else as.double(window)
  if (!definite_window(weights, npoints)) {
    argument_error(name, "%s", window_fault(npoints))
  }
  list(weights = weights, width = as.integer(width))
}

window_fault <- function(npoints) {
  sprintf("as lag weights is not positive definite for patterns of %d points: its weight curve 1 + 2 sum(w[k] cos(k t)) goes below 0, so some norms are NaN and similarities leave [-1, 1]; pass a width (triangular weights, as lag_weights() gives) or weights whose curve stays above 0",
          npoints)
}

# Whether the lag weights make the band matrix W of order npoints (1 on the diagonal, w[k] on the
# k-th diagonals) positive definite, which is what keeps every norm real and every similarity in
# [-1, 1]. Triangular weights always do (their curve is a squared Fejer sum). Otherwise the weight
# curve f(t) = 1 + 2 sum w[k] cos(k t), whose range holds every eigenvalue of W, is sampled finely:
# a curve above a bound on how far it can dip between samples is positive everywhere. If it is
# not, W itself is factored (banded Cholesky), since a curve that dips below 0 can still leave a
# short W positive definite.
definite_window <- function(weights, npoints) {
  width <- length(weights)
  if (width == 1L || identical(weights, lag_weights(width))) return(TRUE)
  lags <- weights[-1L]
  # f at 2 pi j / n from one FFT; between samples f moves at most (pi / n) max |f'|
  n <- 2^ceiling(log2(max(64, 16 * width)))
  curve <- 1 + 2 * Re(stats::fft(c(0, lags, double(n - width))))
  slope <- 2 * sum(seq_along(lags) * abs(lags))
  if (min(curve) - pi / n * slope > 0) return(TRUE)
  banded_cholesky_ok(weights, npoints)
}

# Banded Cholesky of W, one row at a time: row i of the factor L is kept as L[i, i - b .. i], and
# only the last b rows are kept. Rows of a Toeplitz band settle to a fixed row; once more than b
# rows in a row are the same, all later rows are too, and W is positive definite at every order.
banded_cholesky_ok <- function(weights, npoints) {
  b <- length(weights) - 1L
  last <- matrix(0, b, b + 1L)          # L[j, ] for the last b rows j, at (j - 1) %% b + 1
  previous <- NULL
  settled <- 0L
  for (i in seq_len(npoints)) {
    row <- double(b + 1L)               # row[b + 1 - d] is L[i, i - d]; row[b + 1] the diagonal
    for (d in rev(seq_len(min(b, i - 1L)))) {
      j <- i - d
      lj <- last[(j - 1L) %% b + 1L, ]
      reach <- min(b - d, j - 1L)       # the m < j with L[i, m] and L[j, m] both in the band
      s <- weights[d + 1L]
      if (reach > 0L) s <- s - sum(row[(b + 1L - d - reach):(b - d)] * lj[(b + 1L - reach):b])
      row[b + 1L - d] <- s / lj[b + 1L]
    }
    pivot <- 1 - sum(row[seq_len(b)]^2)
    if (!(pivot > 0)) return(FALSE)
    row[b + 1L] <- sqrt(pivot)
    last[(i - 1L) %% b + 1L, ] <- row
    settled <- if (identical(row, previous)) settled + 1L else 0L
    if (settled > b) return(TRUE)
    previous <- row
  }
  TRUE
}
