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

test_that("a linear start that puts a unit at a zero mean names init and says why", {
  x1 <- small$x[1, ]
  symmetric <- rbind(x1, -x1, small$x[2, ], -small$x[2, ])
  message <- "^'init' \"linear\" put unit\\(s\\) %s at the rows' mean, which is 0 in every column"
  cases <- list(
    list(quote(train_map(rbind(x1, -x1), map_grid(1, 1), window = 5, init = "linear")), "1"),
    list(quote(train_batch(rbind(x1, -x1), map_grid(1, 1), window = 5, init = "linear")), "1"),
    list(quote(train_map(symmetric, map_grid(3, 1), window = 5, init = "linear")), "2"),
    list(quote(train_batch(symmetric, map_grid(3, 1), window = 5, init = "linear")), "2"),
    list(quote(train_xyf(symmetric, factor(c("a", "a", "b", "b")), map_grid(3, 1), window = 5, init = "linear")), "2"))
  for (case in cases) {
    expect_error(quietly(eval(case[[1]])), sprintf(message, case[[2]]), info = deparse(case[[1]]))
  }
})

test_that("the linear start is scale-free: rows scaled by a power of two give codes scaled by it", {
  x <- small$x
  start <- function(rows, grid = grid32) kelvara:::linear_codes(rows, grid)$codes
  plain <- start(x)
  # (exponents that keep the codes normal numbers: subnormal ones are rounded)
  for (e in c(665, 1000, -997)) {
    expect_identical(start(x * 2^e), plain * 2^e, info = e)
  }
  fit <- train_batch(x * 2^665, grid32, window = 5, passes = 2, init = "linear")
  expect_identical(fit$units, train_batch(x, grid32, window = 5, passes = 2, init = "linear")$units)
  expect_false(any(is.na(train_batch(x * 1e200, grid32, window = 5, passes = 2, init = "linear")$codes)))
  # class shares of a supervised start still add up to 1 in every row
  y <- cbind(0, outer(as.integer(small$group), 1:4, "==") + 0)
  ycodes <- kelvara:::linear_codes(x * 2^700, grid32, y)$ycodes
  expect_identical(ycodes, kelvara:::linear_codes(x, grid32, y)$ycodes)
  expect_equal(rowSums(ycodes), rep(1, 6), tolerance = 1e-12)
})

test_that("with fewer rows than columns the directions come from the rows' side", {
  set.seed(8)
  wide <- matrix(rnorm(30 * 600), 30) %*% diag(c(40, 25, rep(1, 598)))
  pc <- kelvara:::principal_directions(wide)
  by_columns <- kelvara:::directions_by_columns(wide, colMeans(wide), 2L)
  by_rows <- kelvara:::directions_by_rows(wide, colMeans(wide), 2L)
  expect_identical(pc$sdev, sqrt(pmax(by_rows$values, 0) / 29))
  expect_equal(abs(pc$directions), abs(by_columns$vectors), tolerance = 1e-10)
})
