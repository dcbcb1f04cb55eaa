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
# [-1, 1]. Every eigenvalue of W, at every order, lies above the minimum of the weight curve
# f(t) = 1 + 2 sum w[k] cos(k t) (strictly: f is not constant), and the smallest one falls to that
# minimum as the order grows. So a curve that stays at or above 0 makes W positive definite at
# every order, and one that dips below 0 makes it so only up to some order. Triangular weights
# always pass (their curve is a squared Fejer sum); a curve proven above 0 from samples passes;
# otherwise W is factored for at most definite_rows(width) rows, and a longer W that factored
# that far is refused only when a test vector proves an eigenvalue below 0.
definite_window <- function(weights, npoints) {
  weights <- trailing_zeros_dropped(weights)
  width <- length(weights)
  if (width == 1L || identical(weights, triangular_weights(width))) return(TRUE)
  # the 2 x 2 block of lag 0 and lag k has determinant 1 - w[k]^2, and a band whose weights add
  # up to less than its diagonal is diagonally dominant
  if (any(abs(weights[-1L]) >= 1)) return(FALSE)
  if (2 * sum(abs(weights[-1L])) < 1) return(TRUE)
  curve <- weight_curve(weights)
  if (curve$lowest > 0) return(TRUE)
  rows <- definite_rows(width)
  if (!toeplitz_cholesky_ok(weights, min(npoints, rows))) return(FALSE)
  if (npoints <= rows || curve$least >= 0) return(TRUE)
  rayleigh_quotient(weights, curve$at, min(npoints, rayleigh_points)) >= 0
}

# Rows of W factored at most: each row is one loop step over the width's band, so 20000 rows
# of a narrow band, fewer of a wide one (about 2^24 band values in all, and at least 1000 rows).
# Beyond them a test vector of at most rayleigh_points points is tried; a sine-tapered one of
# length m has a quotient within about max|f''| / m^2 of the curve's minimum, so a longer one
# tells nothing more that the rounding of the norms would not blur.
definite_rows <- function(width) as.integer(min(20000, max(1000, 2^24 %/% width)))
rayleigh_points <- 2^20

# Zero weights at the end of a window add nothing to W.
trailing_zeros_dropped <- function(weights) {
  last <- max(which(weights != 0))
  weights[seq_len(last)]
}

# The weight curve's minimum, bounded from below (lowest) from samples at 2 pi j / n from one
# FFT, and located: the sample's neighbourhood searched by Newton steps on f' gives where (at) and
# its value there less its rounding (least, below 0 only when the curve surely dips below 0).
weight_curve <- function(weights) {
  width <- length(weights)
  lags <- weights[-1L]
  k <- seq_along(lags)
  n <- 2^ceiling(log2(max(64, 16 * width)))
  samples <- 1 + 2 * Re(stats::fft(c(0, lags, double(n - width))))
  # the rounding of any value of f, from the FFT or a direct sum
  rounding <- 8 * log2(n) * .Machine$double.eps * (1 + 2 * sum(abs(lags)))
  # between samples h apart f lies above the lower of their values less h max|f'| / 2, and above
  # the chord through them less h^2 max|f''| / 8
  h <- 2 * pi / n
  dip <- min(h / 2 * 2 * sum(k * abs(lags)), h^2 / 8 * 2 * sum(k^2 * abs(lags)))
  j <- which.min(samples)
  at <- newton_minimum(lags, 2 * pi * (j - 1) / n, h)
  value <- 1 + 2 * sum(lags * cos(k * at))
  list(lowest = min(samples) - dip - rounding, at = at, least = min(value, samples[j]) + rounding)
}

# Newton steps on f' = -2 sum k w[k] sin(k t) from t, kept within h of t.
newton_minimum <- function(lags, t, h) {
  k <- seq_along(lags)
  start <- t
  for (step in 1:30) {
    slope <- -2 * sum(k * lags * sin(k * t))
    bend <- -2 * sum(k^2 * lags * cos(k * t))
    if (!(bend > 0)) break
    t <- min(max(t - slope / bend, start - h), start + h)
  }
  t
}

# Cholesky of the symmetric Toeplitz band matrix of order npoints by Schur's recursion: the two
# generators of its displacement keep only the b + 1 entries of the band in reach, and each row
# is one hyperbolic rotation, which exists only while the matrix factored so far is positive
# definite. Once the generators repeat, every later row repeats them.
toeplitz_cholesky_ok <- function(weights, npoints) {
  u <- weights
  v <- c(0, weights[-1L])
  for (i in seq_len(npoints - 1L)) {
    v <- c(v[-1L], 0)
    kappa <- v[1L] / u[1L]
    if (!(abs(kappa) < 1)) return(FALSE)
    scale <- sqrt((1 - kappa) * (1 + kappa))
    next_u <- (u - kappa * v) / scale
    next_v <- (v - kappa * u) / scale
    if (identical(next_u, u) && identical(next_v, v)) return(TRUE)
    u <- next_u
    v <- next_v
  }
  TRUE
}

# x' W x / x'x for x of length npoints, the sine-tapered cosine at frequency t (an eigenvector of
# W when the band is one lag wide and t is 0 or pi), from its lag sums by one FFT.
rayleigh_quotient <- function(weights, t, npoints) {
  j <- seq_len(npoints)
  x <- sin(pi * j / (npoints + 1)) * cos(t * j)
  n <- 2^ceiling(log2(2 * npoints))
  spectrum <- stats::fft(c(x, double(n - npoints)))
  lagged <- Re(stats::fft(Mod(spectrum)^2, inverse = TRUE))[seq_along(weights)] / n
  (lagged[1L] + 2 * sum(weights[-1L] * lagged[-1L])) / lagged[1L]
}
