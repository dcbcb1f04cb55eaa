# WCC_onlineSOM as R calls it: results, RNG use, console marks, failure, update and search rules.

set.seed(11)
peaks <- shifted_peaks(4, npoints = 10)
grid4 <- grid_unitdist(2, 2)

test_that("a run equals the plain-R reading of the algorithm, bit for bit", {
  cases <- list(
    list(width = 1L, weights = 1, radius = 2.5, alphas = c(0.3, 0.05), niter = 3L),
    list(width = 3L, weights = triangular_weights(3), radius = 2.5, alphas = c(0.3, 0.05), niter = 3L),
    list(width = 4L, weights = triangular_weights(4), radius = 1.05, alphas = c(0.5, 0.5), niter = 2L),
    list(width = 12L, weights = triangular_weights(12), radius = 3.7, alphas = c(0.9, 0.1), niter = 2L)
  )
  codes <- peaks[c(1, 5, 9, 2), ]
  for (case in cases) {
    set.seed(5)
    lib <- online_som(peaks, codes, grid4, case$alphas, case$radius, case$weights, case$width, case$niter)
    set.seed(5)
    ref <- ref_online(peaks, codes, grid4, case$alphas, case$radius, case$weights, case$width, case$niter)
    expect_identical(lib, ref, info = paste("width", case$width, "radius", case$radius))
  }
})

test_that("on maps that the filter searches, moved codes' norms bounded and summed only when needed give the reference's bits", {
  # 12 codes (filter and norm bounds), made as near ties: codes in pairs of copies, one pair one
  # ulp apart, and rows that are copies of codes; the final norms are the codes' exact norms
  rows <- shifted_peaks(3, npoints = 12)
  codes <- rows[rep(1:6, each = 2), ]
  codes[4, 6] <- codes[4, 6] * (1 + 2^-52)
  grid12 <- grid_unitdist(3, 4)
  for (width in c(1L, 4L)) {
    weights <- triangular_weights(width)
    set.seed(9)
    lib <- online_som(rows, codes, grid12, c(0.4, 0.05), 2.5, weights, width, 3L)
    set.seed(9)
    ref <- ref_online(rows, codes, grid12, c(0.4, 0.05), 2.5, weights, width, 3L)
    expect_identical(lib, ref, info = paste("width", width))
    expect_identical(lib$code_acors, row_norms(lib$codes, weights, width))
  }
})

test_that("a moved code's norm is recomputed before the next step's search", {
  # Code 1 starts as -100 x object: similarity -1, it cannot win step 1. At unit distance 0 from
  # code 2 it then moves, at rate 1, onto the object; with its new norm it wins step 2, while a
  # stale norm (100 times too large) would leave the win to code 2.
  object <- rbind(c(0, 1, 3, 1, 0))
  codes <- rbind(-100 * object[1, ], c(1, 1, 1, 1, 1))
  unitdist <- rbind(c(0, 1), c(0, 1))
  set.seed(3)
  lib <- online_som(object, codes, unitdist, alphas = c(1, 1), radius = 3, niter = 2L)
  set.seed(3)
  ref <- ref_online(object, codes, unitdist, c(1, 1), 3, 1, 1L, 2L)
  expect_identical(lib, ref)
  expect_identical(lib$code_acors, row_norms(lib$codes, 1))
})

test_that("the same seed gives the same run, and the RNG state advances by one draw a step", {
  codes <- peaks[c(1, 5, 9, 2), ]
  run <- function() online_som(peaks, codes, grid4, weights = triangular_weights(3), niter = 5L)
  set.seed(42); first <- run(); after <- .Random.seed
  set.seed(42); second <- run()
  expect_identical(first, second)
  expect_identical(after, seed_after(42, 5 * nrow(peaks)))
})

test_that("a failed run leaves the RNG state as it was before the call", {
  set.seed(9)
  before <- .Random.seed
  expect_error(online_som(peaks, peaks[1:2, ], grid4[1:2, 1:2], ncodes = 0L, niter = 2L))
  expect_identical(.Random.seed, before)
})

test_that("the failure is the exact error, for no codes and for an all-zero object", {
  msg <- "No nearest neighbour found..."
  expect_identical(error_message(online_som(peaks, peaks[1:2, ], grid4[1:2, 1:2], ncodes = 0L)), msg)
  zero <- rbind(peaks[1:2, ], 0)
  # with one object the draw is always that object
  expect_identical(error_message(online_som(zero[3, , drop = FALSE], peaks[1:2, ], grid4[1:2, 1:2])), msg)
  # the session goes on
  expect_length(online_som(peaks, peaks[1:2, ], grid4[1:2, 1:2])$codes, 2 * ncol(peaks))
})

test_that("the console shows the progress marks", {
  cases <- list(
    list(nobj = 25L, niter = 4L, text = "1%....21%....41%....61%....81%...."),
    list(nobj = 100L, niter = 10L, text = "0%....20%....40%....60%....80%...."),
    list(nobj = 5L, niter = 1L, text = "20%40%60%80%100%"),
    list(nobj = 3L, niter = 3L, text = "20%40%60%80%100%120%140%160%180%"),
    list(nobj = 7L, niter = 1L, text = "20%40%60%80%100%120%140%"),
    # too short for a tick: no marks of that kind
    list(nobj = 2L, niter = 2L, text = ""),
    list(nobj = 1L, niter = 1L, text = ""),
    list(nobj = 10L, niter = 1L, text = "10%30%50%70%90%"),
    list(nobj = 19L, niter = 1L, text = "6%26%46%66%86%106%126%")
  )
  for (case in cases) {
    data <- matrix(runif(case$nobj * 3) + 0.1, case$nobj, 3)
    out <- capture.output(r <- online_som(data, data[1, , drop = FALSE], 0, niter = case$niter))
    expect_identical(out, case$text, info = paste(case$nobj, "x", case$niter))
    expect_false(anyNA(r$changes))
  }
})

test_that("no passes: norms only, one newline, no draw, changes untouched", {
  for (niter in c(0L, -2L)) {
    set.seed(8)
    before <- .Random.seed
    out <- capture.output(r <- online_som(peaks, peaks[1:4, ], grid4, niter = niter,
                                          changes = c(-1, -2)))
    expect_identical(out, "")
    expect_identical(.Random.seed, before)
    expect_identical(r$changes, c(-1, -2))
    expect_identical(r$codes, peaks[1:4, ])
    expect_identical(r$data_acors, row_norms(peaks, 1))
  }
})

test_that("no objects: no step, and every trace entry is NaN", {
  r <- online_som(peaks[0, , drop = FALSE], peaks[1:4, ], grid4, niter = 3L)
  expect_true(all(is.nan(r$changes)))
  expect_identical(r$codes, peaks[1:4, ])
})

test_that("the winner moves by alpha, a neighbour at distance 1 by alpha / 2, and the threshold is inclusive", {
  object <- rbind(c(1, 2, 3, 4))
  codes <- rbind(c(1, 2, 3, 3), c(0, 0, 1, 0), c(0, 1, 0, 0), c(0, 0, 0, 1))
  # radius 2.5: the first pass's threshold is exactly 2.5
  above <- 2.5 + 2^-51
  unitdist <- rbind(c(0, 1, 2.5, above), 0, 0, 0)
  r <- online_som(object, codes, unitdist, alphas = c(0.5, 0.5), radius = 2.5, niter = 1L)
  rate <- c(0.5, 0.25, 0.5 / 3.5)
  moved <- codes
  for (k in 1:3) moved[k, ] <- rate[k] * (object[1, ] - codes[k, ]) + codes[k, ]
  expect_identical(r$codes, moved)
  expect_identical(r$code_acors, row_norms(moved, 1))
  expect_identical(r$changes, sqrt(1 / 4) / 1)
})

test_that("zero rates move nothing but the trace is still recorded", {
  codes <- peaks[c(1, 5, 9, 2), ]
  set.seed(1)
  r <- online_som(peaks, codes, grid4, alphas = c(0, 0), weights = triangular_weights(3), niter = 3L)
  set.seed(1)
  ref <- ref_online(peaks, codes, grid4, c(0, 0), 2.5, triangular_weights(3), 3L, 3L)
  expect_identical(r$codes, codes)
  expect_identical(r$code_acors, row_norms(codes, triangular_weights(3)))
  expect_true(all(r$changes > 0))
  expect_identical(r$changes, ref$changes)
})

test_that("radius 1.1 keeps the threshold just above 1; a larger radius lets it grow", {
  object <- rbind(c(1, 2, 3))
  codes <- rbind(c(1, 2, 3), c(0, 0, 1), c(0, 1, 0))
  unitdist <- rbind(c(0, 1.09, 1.5), 0, 0)
  for (radius in c(1.1, 1.1 + 1e-9)) {
    r <- online_som(object, codes, unitdist, alphas = c(0.5, 0.5), radius = radius, niter = 4L)
    expect_false(identical(r$codes[2, ], codes[2, ]))          # 1.09 is always within
    expect_identical(identical(r$codes[3, ], codes[3, ]), radius == 1.1)
  }
})

test_that("ties go to the lowest code and a NaN similarity never wins", {
  object <- rbind(c(1, 2, 3))
  isolated <- matrix(10, 4, 4) - diag(10, 4)   # nobody is anyone's neighbour
  # code 1 is all zero (NaN), codes 2 and 3 are equally similar: code 2 wins and alone moves
  codes <- rbind(c(0, 0, 0), c(1, 1, 1), c(1, 1, 1), c(3, 2, 1))
  r <- online_som(object, codes, isolated, alphas = c(0.5, 0.5), radius = 1.5, niter = 1L)
  expect_identical(r$codes[-2, ], codes[-2, ])
  expect_identical(r$codes[2, ], 0.5 * (object[1, ] - codes[2, ]) + codes[2, ])
})
