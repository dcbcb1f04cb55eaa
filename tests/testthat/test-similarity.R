# lag_weights, wcc and wcc_norms.

test_that("lag_weights are triangular: 1 - k / width at lag k", {
  expect_identical(lag_weights(4), c(1, 0.75, 0.5, 0.25))
  expect_identical(lag_weights(1), 1)
  expect_identical(lag_weights(5L), 1 - (0:4) / 5)
})

test_that("wcc of two shifted spikes is the lag weight; width 1 sees nothing", {
  spikes <- rbind(c(0, 0, 1, 0, 0), c(0, 0, 0, 1, 0))
  expect_identical(wcc(spikes[1, ], spikes[2, ], window = c(1, 0.5)), matrix(0.5))
  expect_identical(wcc(spikes, window = 1), diag(2))
  expect_identical(wcc_norms(spikes, window = c(1, 0.5)), c(1, 1))
})

test_that("wcc equals the library's sum over the product of norms, negative values included", {
  set.seed(3)
  x <- matrix(rnorm(5 * 30), 5, 30)
  y <- rbind(matrix(rnorm(3 * 30), 3, 30), -x[2, ])
  w <- lag_weights(6)
  expected <- matrix(0, 5, 4)
  for (i in 1:5) for (j in 1:4) {
    s <- .C("wccdist", x[i, ], y[j, ], 30L, w, 6L, r = double(1), PACKAGE = "kelvara")$r
    expected[i, j] <- s / (direct_norms(y[j, , drop = FALSE], w) * direct_norms(x[i, , drop = FALSE], w))
  }
  expect_identical(wcc(x, y, window = 6), expected)
  expect_true(any(expected < 0))
  expect_identical(wcc_norms(x, 6), direct_norms(x, w))
})

test_that("rows of norm 0 give NaN similarities", {
  x <- rbind(c(1, 2, 3), c(0, 0, 0))
  s <- wcc(x, window = 2)
  expect_true(all(is.nan(s[2, ])) && all(is.nan(s[, 2])))
  expect_identical(s[1, 1], 1)
})

test_that("a window whose lag sums could overflow is refused; a true 0 stays 0", {
  # weights above 1 are not positive definite: with 1.7e308 the lag-1 sums would overflow to
  # +Inf and -Inf, whose sum is NaN, though both norms are finite
  x <- rbind(c(2, 0, -2))
  y <- rbind(c(0, 1, 0), c(0, 0, 0.5), c(1, 0, 1))
  expect_error(wcc(x, y, window = c(1, 1.7e308)), "^'window' as lag weights is not positive definite for patterns of 3 points")
  # every lag sum of x and y[3, ] cancels: 2 - 2 at lags 0 and 2, nothing at lag 1
  s <- wcc(x, y, window = c(1, 0.5, 0.25))
  expect_identical(s[1, 3], 0)
  expect_false(anyNA(s))
})

test_that("bad arguments are refused with a message naming them", {
  m <- matrix(1:6, 2)
  cases <- list(
    list(quote(lag_weights(0)), "'width' must be one whole number of at least 1"),
    list(quote(lag_weights(2.5)), "'width' must be one whole number"),
    list(quote(lag_weights("3")), "'width' must be one whole number"),
    list(quote(wcc(m, window = 4)), "'window' is 4 lags wide, more than the pattern length 3"),
    list(quote(wcc(m, window = c(0.5, 0.2))), "'window' as lag weights must start with 1"),
    list(quote(wcc(m, window = c(1, NA))), "'window' must be a window width"),
    list(quote(wcc(m, window = 1.5)), "'window' must be one whole number"),
    list(quote(wcc(m, matrix(1, 2, 2), window = 1)), "'y' must have as many columns \\(3\\)"),
    list(quote(wcc(as.data.frame(m), window = 1)), "'x' must be a numeric matrix .* not a data frame"),
    list(quote(wcc(matrix(c(1, NA, 3, -Inf), 2), window = 1)), "'x' must hold finite values or NA only: row\\(s\\) 2 hold Inf or -Inf"),
    list(quote(wcc(matrix(TRUE, 2, 2), window = 1)), "'x' must be a numeric matrix"),
    list(quote(wcc(matrix(0, 0, 3), window = 1)), "'x' must have at least one row"),
    list(quote(wcc_norms(list(1, 2), 1)), "'x' must be a numeric matrix"),
    list(quote(wcc_norms(m)), "argument \"window\" is missing")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("rows of any scale give the similarities of rows in range, bit for bit", {
  set.seed(8)
  x <- matrix(stats::rnorm(6 * 40), 6)
  y <- matrix(stats::rnorm(4 * 40), 4)
  # a power of two changes no similarity, so x * 2^k is the reference for x * s in range
  for (scale in c(1e200, 1e-160, 1e-200, 1e-300)) {
    in_range <- 2^round(-log2(scale))
    expect_identical(wcc(x * scale, window = 3), wcc(x * scale * in_range, window = 3), info = scale)
    expect_identical(wcc(x * scale, y, window = 1), wcc(x * scale * in_range, y, window = 1), info = scale)
    expect_identical(wcc(y, x * scale, window = 4), wcc(y, x * scale * in_range, window = 4), info = scale)
  }
  expect_identical(wcc(x * 2^-700, window = 3), wcc(x, window = 3))
})
