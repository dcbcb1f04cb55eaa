# map_grid: coordinates and unit distances.

test_that("rectangular grids number units along x and measure Euclidean distances", {
  g <- map_grid(3, 2)
  expect_identical(unname(g$coords), cbind(c(1, 2, 3, 1, 2, 3), c(1, 1, 1, 2, 2, 2)))
  expect_identical(g$distances[1, ], c(0, 1, 2, 1, sqrt(2), sqrt(5)))
  expect_true(isSymmetric(g$distances))
})

test_that("hexagonal grids have six neighbours at distance 1", {
  g <- map_grid(5, 5, "hexagonal")
  centre <- 13   # row 3, column 3
  expect_equal(sum(abs(g$distances[centre, ] - 1) < 1e-12), 6)
  expect_equal(min(g$distances[centre, -centre]), 1)
})

test_that("toroidal grids wrap around at the edges", {
  r <- map_grid(4, 3, toroidal = TRUE)
  expect_identical(r$distances[1, 4], 1)        # ends of the first row
  expect_identical(r$distances[1, 9], 1)        # bottom and top rows
  h <- map_grid(4, 4, "hexagonal", toroidal = TRUE)
  expect_equal(sort(h$distances[1, ])[2:7], rep(1, 6))
  expect_equal(h$distances, t(h$distances))
})

test_that("unit distances are symmetric bit for bit, so the trainers pass them untransposed", {
  for (shape in c("rectangular", "hexagonal")) for (toroidal in c(FALSE, TRUE)) {
    d <- map_grid(6, 4, shape, toroidal)$distances
    expect_true(identical(d, t(d), num.eq = FALSE), info = paste(shape, toroidal))
  }
  d <- map_grid(5, 3, "hexagonal")$distances
  expect_true(identical(d, t(d), num.eq = FALSE))
})

test_that("a grid read back from a file is checked against its derivation as the one made", {
  made <- map_grid(5, 4, "hexagonal", toroidal = TRUE)
  back <- unserialize(serialize(made, NULL))
  expect_identical(kelvara:::check_grid(back), back)
  map_grid(3, 2)                                  # another grid derived in between
  expect_identical(kelvara:::check_grid(back), back)
  expect_identical(kelvara:::check_grid(made), made)
  named <- made
  dimnames(named$distances) <- list(1:20, 1:20)   # the same values under names
  expect_identical(kelvara:::check_grid(named), named)
  # a few ulps are the round-off of a text save, and are taken as the derivation; more is an edit
  rounded <- back
  rounded$distances[3, 5] <- back$distances[3, 5] + 2^-50
  expect_identical(kelvara:::check_grid(rounded), back)
  back$distances[3, 5] <- back$distances[3, 5] + 2^-40
  expect_error(kelvara:::check_grid(back), "'distances' must be the unit distances .*; unit 5's differ")
})

test_that("bad grid arguments are refused", {
  cases <- list(
    list(quote(map_grid(0, 3)), "'xdim' must be one whole number of at least 1"),
    list(quote(map_grid(3, NA)), "'ydim' must be one whole number"),
    list(quote(map_grid(3, 3, "round")), "'shape' must be \"rectangular\" or \"hexagonal\""),
    list(quote(map_grid(3, 3, toroidal = NA)), "'toroidal' must be TRUE or FALSE"),
    list(quote(map_grid(4, 3, "hexagonal", toroidal = TRUE)), "'ydim' must be even"),
    list(quote(map_grid(300, 300)), "'xdim' times 'ydim' is 90000 units, more than the 10000 allowed")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
