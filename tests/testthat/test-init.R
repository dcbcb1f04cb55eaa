# The linear start: first codes on the plane of the rows' first two principal directions.

test_that("the linear start is the centre moved along the two directions by the unit's place", {
  x <- small$x
  grid <- map_grid(4, 3)
  map <- train_map(x, grid, window = 5, passes = 1, phases = 1, rate = 0, init = "linear")
  pc <- prcomp(x)
  centred <- sweep(map$codes, 2L, colMeans(x))
  # every code lies on the plane of the first two principal directions
  expect_lt(max(abs(centred - centred %*% pc$rotation[, 1:2] %*% t(pc$rotation[, 1:2]))), 1e-12)
  # the grid's longer side (x, 4 units) runs along the first direction, from -2 to 2 sd
  along <- centred %*% pc$rotation[, 1:2] / rep(pc$sdev[1:2], each = 12)
  expect_equal(abs(along[, 1]), abs(rep(c(-2, -2 / 3, 2 / 3, 2), 3)), tolerance = 1e-9)
  expect_equal(abs(along[, 2]), abs(rep(c(-2, 0, 2), each = 4)), tolerance = 1e-9)
})

test_that("the linear start draws no random number and is the same under every seed", {
  x <- small$x
  set.seed(1)
  before <- .Random.seed
  a <- train_batch(x, grid32, window = 5, passes = 3, init = "linear")
  expect_identical(.Random.seed, before)
  set.seed(2)
  b <- train_batch(x, grid32, window = 5, passes = 3, init = "linear")
  expect_identical(a, b)
  start <- function(seed) {
    set.seed(seed)
    train_map(x, grid32, window = 5, passes = 1, phases = 1, rate = 0, init = "linear")$codes
  }
  expect_identical(start(1), start(2))
})

test_that("the three ways of finding the directions agree, with one sign rule", {
  set.seed(5)
  x <- matrix(rnorm(60 * 30), 60) %*% diag(c(30, 20, rep(2, 28)))
  centre <- colMeans(x)
  by_columns <- kelvara:::directions_by_columns(x, centre, 2L)
  by_rows <- kelvara:::directions_by_rows(x, centre, 2L)
  by_iteration <- kelvara:::directions_by_iteration(x, centre, 2L)
  for (other in list(by_rows, by_iteration)) {
    expect_equal(abs(other$vectors), abs(by_columns$vectors), tolerance = 1e-8)
    expect_equal(other$values, by_columns$values, tolerance = 1e-8)
  }
  pc <- kelvara:::principal_directions(x)
  for (j in 1:2) expect_gt(pc$directions[which.max(abs(pc$directions[, j])), j], 0)
})

test_that("a supervised linear start puts Y codes on the same plane, within Y's range", {
  x <- small$x
  fit <- quietly(train_xyf(x, small$group, grid32, window = 5, passes = 1, rate = 0, init = "linear"))
  expect_true(all(fit$ycodes >= 0 & fit$ycodes <= 1))
  expect_identical(fit$codes, kelvara:::linear_codes(x, grid32)$codes)
  y <- x[, 50] * 10
  numeric_fit <- quietly(train_xyf(x, y, grid32, window = 5, passes = 1, rate = 0, init = "linear"))
  expect_true(all(numeric_fit$ycodes >= min(y) & numeric_fit$ycodes <= max(y)))
})

test_that("the linear start is refused beside given codes, and init is one of its names", {
  x <- small$x
  expect_error(train_map(x, grid32, window = 5, init = "linear", codes = x[1:6, ]),
               "'init' must be left out when 'codes' are given")
  expect_error(train_map(x, grid32, window = 5, init = "pca"), "'init' must be \"random\" or \"linear\"")
  expect_error(train_batch(x, grid32, window = 5, init = "linear", codes = x[1:6, ]), "'init' must be left out")
})
