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

test_that("a grid described as a list of xdim, ydim, topo and toroidal is converted, hexagons mirrored", {
  cases <- list(
    list(grid = list(xdim = 4, ydim = 3, topo = "rectangular"), as = map_grid(4, 3)),
    list(grid = list(xdim = 4L, ydim = 3L, topo = "hexagonal", toroidal = FALSE), as = map_grid(4, 3, "hexagonal")),
    list(grid = structure(list(xdim = 5, ydim = 4, topo = "hexagonal", toroidal = TRUE, pts = matrix(0, 20, 2)), class = "unit_grid"),
         as = map_grid(5, 4, "hexagonal", toroidal = TRUE)))
  for (case in cases) {
    expect_identical(kelvara:::check_grid(case$grid), case$as, info = case$grid$topo)
  }
  # the mirror image: with odd rows shifted right in the list's grid, unit i of row j has the neighbours that
  # unit xdim + 1 - i of row j has here
  xdim <- 5; ydim <- 4
  column <- rep(seq_len(xdim), ydim); row <- rep(seq_len(ydim), each = xdim)
  theirs <- cbind(column + 0.5 * (row %% 2), row * sqrt(3) / 2)
  neighbours_theirs <- abs(as.matrix(dist(theirs)) - 1) < 1e-9
  mirrored <- (xdim + 1 - column) + (row - 1) * xdim
  ours <- kelvara:::neighbour_units(kelvara:::check_grid(list(xdim = xdim, ydim = ydim, topo = "hexagonal")))
  expect_identical(unname(ours[mirrored, mirrored]), unname(neighbours_theirs))
  # trainers take it as they take a grid
  set.seed(1)
  from_list <- train_map(small$x, list(xdim = 3, ydim = 2, topo = "hexagonal"), window = 20, passes = 2, phases = 1)
  set.seed(1)
  expect_identical(from_list, train_map(small$x, grid32, window = 20, passes = 2, phases = 1))
  set.seed(1)
  expect_identical(train_batch(small$x, list(xdim = 3, ydim = 2, topo = "hexagonal"), window = 20, passes = 2),
                   { set.seed(1); train_batch(small$x, grid32, window = 20, passes = 2) })
  bad <- list(
    list(quote(kelvara:::check_grid(list(xdim = 3, ydim = 2, topo = "hex"))), "'grid' as a list with xdim, ydim and topo must have topo \"rectangular\" or \"hexagonal\""),
    list(quote(kelvara:::check_grid(list(xdim = 0, ydim = 2, topo = "hexagonal"))), "'xdim' must be"),
    list(quote(kelvara:::check_grid(list(xdim = 3, ydim = 3, topo = "hexagonal", toroidal = TRUE))), "'ydim' must be even for a toroidal hexagonal grid"),
    list(quote(kelvara:::check_grid(list(xdim = 3, ydim = 2))), "'grid' must be a map grid made by map_grid\\(\\), or a list with xdim, ydim, topo and toroidal"))
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
