# Neighbour similarity: the mean WCC similarity of each unit's code to its grid neighbours' codes.

# The reference: wcc() of the codes (the library's similarity, pair by pair), each unit's
# neighbours added in ascending unit order, then divided by their number.
reference_similarity <- function(m, order = identity) {
  similarity <- wcc(m$codes, window = m$weights)
  neighbours <- abs(m$grid$distances - 1) < 1e-9
  vapply(seq_len(nrow(m$codes)), function(u) {
    others <- order(setdiff(which(neighbours[u, ]), u))
    if (!length(others)) return(NA_real_)
    total <- 0
    for (v in others) total <- total + similarity[u, v]
    total / length(others)
  }, 0)
}

test_that("neighbour similarity is the library's similarity to each neighbour, added in unit order", {
  set.seed(11)
  grids <- list(hexagonal = map_grid(4, 3, "hexagonal"), rectangular = map_grid(4, 3),
                torus = map_grid(4, 4, "hexagonal", toroidal = TRUE), one_column = map_grid(1, 4),
                width_1 = map_grid(3, 2))
  reversed_differs <- FALSE
  for (name in names(grids)) {
    window <- if (name == "width_1") 1 else 7
    m <- train_map(small$x, grids[[name]], window = window, passes = 2, phases = 1)
    result <- neighbour_similarity(m)
    expect_identical(result, reference_similarity(m), info = name)
    reversed_differs <- reversed_differs || !identical(result, reference_similarity(m, rev))
    expect_true(all(result > 0 & result <= 1), info = name)
  }
  # the fixtures are ones where the order of the additions shows in the bits
  expect_true(reversed_differs)
})

test_that("neighbours are the touching units, across the edges on a torus, and none on a 1 x 1 map", {
  # three codes in a row: the middle one has two neighbours, the ends one each
  codes <- rbind(c(1, 0, 0, 0), c(1, 1, 0, 0), c(0, 0, 1, 1))
  data <- rbind(codes, codes + 0.01)
  flat <- train_map(data, map_grid(3, 1), window = 1, passes = 1, phases = 1, rate = 0, codes = codes)
  s <- wcc(codes, window = 1)
  expect_identical(neighbour_similarity(flat), c(s[1, 2], (s[2, 1] + s[2, 3]) / 2, s[3, 2]))
  ring <- train_map(data, map_grid(3, 1, toroidal = TRUE), window = 1, passes = 1, phases = 1, rate = 0, codes = codes)
  expect_identical(neighbour_similarity(ring), c((s[1, 2] + s[1, 3]) / 2, (s[2, 1] + s[2, 3]) / 2,
                                                 (s[3, 1] + s[3, 2]) / 2))
  one <- train_map(data, map_grid(1, 1), window = 1, passes = 1, phases = 1, codes = codes[1, , drop = FALSE])
  expect_identical(neighbour_similarity(one), NA_real_)
})

test_that("neighbour similarity checks its map", {
  expect_error(neighbour_similarity(list()), "'map' must be a map made by train_map\\(\\), train_xyf\\(\\) or train_batch\\(\\)")
  bad <- train_map(small$x, grid32, window = 3, passes = 1, phases = 1)
  bad$codes <- bad$codes[1:3, ]
  expect_error(neighbour_similarity(bad), "'map' is not a whole map")
})

test_that("codes of extreme scale give the neighbour similarity of codes in range", {
  set.seed(11)
  m <- train_map(small$x, map_grid(4, 3, "hexagonal"), window = 7, passes = 2, phases = 1)
  expected <- neighbour_similarity(m)
  for (scale in c(2^-531, 2^-520)) {
    scaled <- m
    scaled$codes <- m$codes * scale
    expect_identical(neighbour_similarity(scaled), expected, info = scale)
  }
  tiny <- m
  tiny$codes <- m$codes * 1e-160
  brought_back <- m
  brought_back$codes <- m$codes * 1e-160 * 2^531
  expect_identical(neighbour_similarity(tiny), neighbour_similarity(brought_back))
})
