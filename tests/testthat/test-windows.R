# Lag-weight windows: only those that make a positive definite band matrix for the patterns'
# length are taken, since only they keep norms real and similarities in [-1, 1].

dense_definite <- function(weights, npoints) {
  band <- c(weights, double(npoints - length(weights)))
  !inherits(try(chol(stats::toeplitz(band)), silent = TRUE), "try-error")
}

test_that("the window check agrees with a dense Cholesky of the band matrix", {
  set.seed(7)
  windows <- list(c(1, 0.9, 0.9, 0.9), c(1, 0.5, 0), c(1, 0.6, 0.2), c(1, 0.8, 0.3),
                  c(1, -0.5), c(1, 0.45, -0.45), c(1, rep(0.1, 9)), c(1, rep(0.3, 5)))
  for (i in 1:12) windows[[length(windows) + 1L]] <- c(1, stats::runif(sample(1:6, 1), -0.7, 0.7))
  for (w in windows) for (npoints in c(length(w), length(w) + 1L, 10L, 60L)) {
    expect_identical(kelvara:::definite_window(w, npoints), dense_definite(w, npoints),
                     info = paste(c(round(w, 3), npoints), collapse = " "))
  }
  # every triangular window passes, as a width and as its weights
  for (width in c(1, 2, 5, 20, 100)) {
    expect_true(kelvara:::definite_window(lag_weights(width), 100))
    expect_true(kelvara:::definite_window(c(lag_weights(width), 0), 1000))
  }
})

test_that("a window whose curve dips below 0 is refused for long patterns, taken for short ones", {
  set.seed(4)
  rows <- matrix(stats::rnorm(50 * 100), 50)
  w <- c(1, 0.9, 0.9, 0.9)
  expect_error(wcc(rows, window = w), "^'window' as lag weights is not positive definite for patterns of 100 points: .* pass a width")
  expect_error(wcc_norms(rows, c(1, 2)), "^'window' as lag weights is not positive definite for patterns of 100 points")
  expect_error(train_map(rows, grid32, window = c(1, 0.9, 0.9, 0.9)), "^'window' as lag weights is not positive definite")
  # four points: W is 1 on the diagonal and 0.9 elsewhere, positive definite
  short <- rows[, 1:4]
  s <- wcc(short, window = w)
  expect_true(all(abs(s) <= 1 + 1e-15))
  expect_true(all(is.finite(wcc_norms(short, w))))
  # a window on the boundary (curve touching 0) that is positive definite at every length
  boundary <- wcc(rows, window = c(1, 0.5, 0))
  expect_true(all(abs(boundary) <= 1 + 1e-15))
})

test_that("sizes are bounded before anything of that size is made", {
  cases <- list(
    list(quote(lag_weights(2147483647L)), "^'width' asks for 2147483647 lags, more than the 100000 allowed"),
    list(quote(lag_weights(100001)), "^'width' asks for 100001 lags, more than the 100000 allowed"),
    list(quote(wcc_norms(matrix(1, 1, 200000), c(1, double(100000)))), "^'window' has 100001 lag weights, more than the 100000 allowed"),
    list(quote(map_grid(46340, 1)), "^'xdim' asks for 46340 units along x, more than the 10000 allowed"),
    list(quote(map_grid(101, 100)), "^'xdim' times 'ydim' is 10100 units, more than the 10000 allowed"),
    list(quote(train_map(small$x[1:2, ], map_grid(2, 1), window = 1, passes = 1e9, phases = 1)), "^'passes' asks for 1000000000 passes, more than the 1000000 allowed"),
    list(quote(map_patterns(train_map(small$x[1:2, ], map_grid(2, 1), window = 1, passes = 1, phases = 1), small$x, chunk_rows = 1e9)), "^'chunk_rows' asks for 1000000000 rows, more than the 21474836 allowed")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  expect_identical(length(lag_weights(100000)), 100000L)
})

test_that("long patterns are decided from the weights, where the window stops being definite", {
  # one lag of weight w: the band's smallest eigenvalue at order n is 1 - 2 |w| cos(pi / (n + 1));
  # the lengths are a few percent from the one where it crosses 0
  one_lag <- function(w, npoints) 1 - 2 * abs(w) * cos(pi / (npoints + 1)) > 0
  cases <- list(
    list(0.5, 1e6), list(-0.5, 1e6),                 # the curve touches 0: definite at every length
    list(0.5 + 1e-7, 4700), list(0.5 + 1e-7, 5200),  # factored: definite up to about 4967 points
    list(-0.5 - 1e-7, 5200),
    list(0.5 + 1e-11, 1e6), list(0.5 + 1e-12, 1e6)   # beyond the factored rows: a test vector decides
  )
  for (case in cases) {
    w <- case[[1]]
    npoints <- case[[2]]
    expected <- one_lag(w, npoints)
    expect_identical(kelvara:::definite_window(c(1, w), npoints), expected, info = paste(w, npoints))
    # zero weights at the end change nothing
    expect_identical(kelvara:::definite_window(c(1, w, double(998)), npoints), expected, info = paste(w, npoints))
  }
  # a long window whose curve stays well above 0, and one with a weight of 1 or more
  set.seed(2)
  expect_true(kelvara:::definite_window(c(1, stats::runif(999, -1, 1) / 2000), 1e6))
  expect_false(kelvara:::definite_window(c(1, 0.1, -1), 1e6))
  # a curve that dips, against a dense Cholesky at a length beyond the 2 x 2 blocks
  w <- c(1, 0.45, -0.45)
  expect_identical(kelvara:::definite_window(w, 300), dense_definite(w, 300))
})
