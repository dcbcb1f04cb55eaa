# WCCXYF_Eucl and WCCXYF_Tani as R calls them: results, Y distances, the fused winner, RNG rules.

set.seed(21)
xpeaks <- shifted_peaks(3, npoints = 9)
groups <- rep(1:3, each = 3)
yclass <- cbind(1, diag(3)[groups, ])             # a leading column the mismatch distance skips
yvalue <- unname(cbind(groups, groups^2)) + 0.1 * runif(9)
grid4 <- grid_unitdist(2, 2)
trainers <- list(WCCXYF_Eucl = ref_euclidean, WCCXYF_Tani = ref_mismatch)

test_that("both trainers equal the plain-R reading of the algorithm, bit for bit", {
  cases <- list(
    list(width = 1L, weights = 1, radius = 2.5, xweight = 0.5, alphas = c(0.3, 0.05), niter = 3L),
    list(width = 3L, weights = triangular_weights(3), radius = 1.8, xweight = 0.7, alphas = c(0.5, 0.1), niter = 3L),
    list(width = 5L, weights = triangular_weights(5), radius = 1.0, xweight = 0.25, alphas = c(0.2, 0.2), niter = 2L),
    list(width = 12L, weights = triangular_weights(12), radius = 0.8, xweight = 0.9, alphas = c(0.9, 0.1), niter = 2L)
  )
  pick <- c(1, 4, 7, 2)
  for (trainer in names(trainers)) for (case in cases) {
    y <- if (trainer == "WCCXYF_Tani") yclass else yvalue
    set.seed(5)
    lib <- xyf_som(trainer, xpeaks, y, xpeaks[pick, ], y[rev(pick), ], grid4, case$alphas,
                   case$radius, case$xweight, case$weights, case$width, case$niter)
    set.seed(5)
    ref <- ref_xyfused(xpeaks, y, xpeaks[pick, ], y[rev(pick), ], grid4, case$alphas,
                       case$radius, case$xweight, case$weights, case$width, case$niter,
                       trainers[[trainer]])
    expect_identical(lib, ref, info = paste(trainer, "width", case$width))
  }
})

test_that("on maps that the filter searches, the X codes' norms bounded and summed only when needed give the reference's bits", {
  rows <- shifted_peaks(3, npoints = 12)
  y <- cbind(1, diag(3)[rep(1:3, each = 3), ])
  pick <- rep(1:6, each = 2)
  xcodes <- rows[pick, ]
  xcodes[4, 6] <- xcodes[4, 6] * (1 + 2^-52)
  grid12 <- grid_unitdist(3, 4)
  for (trainer in names(trainers)) for (width in c(1L, 4L)) {
    weights <- triangular_weights(width)
    set.seed(9)
    lib <- xyf_som(trainer, rows, y, xcodes, y[pick, ], grid12, c(0.4, 0.05), 2.5, 0.6,
                   weights, width, 3L)
    set.seed(9)
    ref <- ref_xyfused(rows, y, xcodes, y[pick, ], grid12, c(0.4, 0.05), 2.5, 0.6, weights,
                       width, 3L, trainers[[trainer]])
    expect_identical(lib, ref, info = paste(trainer, "width", width))
    expect_identical(lib$code_acors, row_norms(lib$xcodes, weights, width))
  }
})

# One object, codes that do not move (zero rates): the distances left in xdists and ydists are
# the first step's, scaled by their largest value.
still_run <- function(trainer, xcodes, ycodes, xobject, yobject, xweight = 0.5) {
  xyf_som(trainer, rbind(xobject), rbind(yobject), xcodes, ycodes,
          matrix(0, nrow(xcodes), nrow(xcodes)), alphas = c(0, 0), xweight = xweight, niter = 1L)
}

test_that("the mismatch distance skips position 0, splits at 0.5 and ignores NaN", {
  object <- c(0, 1, 0)
  codes <- rbind(c(0, 0, 1),      # two mismatches: 2/3, the largest
                 c(1, 1, 0),      # differs only at position 0: 0
                 c(0, 0.5, 0),    # 0.5 is not above the split: 1/3
                 c(0, NaN, 1),    # NaN never counts: 1/3
                 c(1, 0, 0))      # 1/3
  r <- still_run("WCCXYF_Tani", matrix(1, 5, 2), codes, c(1, 2), object)
  expect_identical(r$ydists, c(2 / 3, 0, 1 / 3, 1 / 3, 1 / 3) / (2 / 3))
  # object (1, 0, 0) against (0, 1, 0): one counted mismatch
  r <- still_run("WCCXYF_Tani", matrix(1, 2, 2), rbind(c(0, 1, 0), c(0, 1, 1)), c(1, 2), c(1, 0, 0))
  expect_identical(r$ydists, c(1 / 3, 2 / 3) / (2 / 3))
  # one position: always 0.0, so the scale stays 1.0
  r <- still_run("WCCXYF_Tani", matrix(1, 2, 2), rbind(0, 1), c(1, 2), 1)
  expect_identical(r$ydists, c(0, 0))
})

test_that("no Y values: every fused distance is NaN and the first step fails", {
  for (trainer in names(trainers)) {
    set.seed(2)
    before <- .Random.seed
    msg <- error_message(xyf_som(trainer, xpeaks, matrix(0, 9, 0), xpeaks[1:4, ],
                                 matrix(0, 4, 0), grid4))
    if (trainer == "WCCXYF_Tani") {
      expect_identical(msg, "No nearest neighbour found...")
      expect_identical(.Random.seed, before)
    } else {
      expect_identical(msg, NA_character_)   # the Euclidean distance of nothing is 0.0
    }
  }
})

test_that("the failure is the exact error for no codes and for an X pattern of norm 0", {
  msg <- "No nearest neighbour found..."
  for (trainer in names(trainers)) {
    expect_identical(error_message(xyf_som(trainer, xpeaks, yclass, xpeaks[1:4, ], yclass[1:4, ],
                                           grid4, ncodes = 0L)), msg)
    expect_identical(error_message(xyf_som(trainer, rbind(0 * xpeaks[1, ]), yclass[1, , drop = FALSE],
                                           xpeaks[1:4, ], yclass[1:4, ], grid4)), msg)
  }
})

test_that("largest distances below 1e-5 keep the scale 1.0", {
  object <- xpeaks[1, ]
  r <- still_run("WCCXYF_Eucl", rbind(object, object, object), rbind(0, 1, 3), object, 0)
  raw <- 1 - ref_crosscorr(object, object, 1, 1) / (ref_autocorr(object, 1, 1)^2)
  expect_true(abs(raw) < 1e-5)
  expect_identical(r$xdists, rep(raw, 3))
  expect_identical(r$ydists, c(0, 1, 3) / 3)
  # Y distances up to 9e-6 stay as they are; from 1e-5 on they are scaled
  for (largest in c(9e-6, 1e-5)) {
    r <- still_run("WCCXYF_Eucl", rbind(object, object), rbind(0, largest), object, 0)
    expect_identical(r$ydists, if (largest < 1e-5) c(0, largest) else c(0, 1))
  }
})

test_that("the first of equally near codes wins", {
  object_x <- c(0, 1, 2, 1, 0)
  xcodes <- rbind(c(5, 0, 0, 0, 0), c(1, 1, 1, 1, 1), c(1, 1, 1, 1, 1))
  ycodes <- rbind(9, 2, 2)
  isolated <- matrix(10, 3, 3) - diag(10, 3)
  r <- xyf_som("WCCXYF_Eucl", rbind(object_x), rbind(1), xcodes, ycodes, isolated,
               alphas = c(0.5, 0.5), radius = 2, niter = 1L)
  expect_false(identical(r$xcodes[2, ], xcodes[2, ]))
  expect_identical(r$xcodes[-2, ], xcodes[-2, ])
})

test_that("xweight 1 or 0 lets one block choose the winner while both blocks move", {
  object_x <- c(0, 1, 2, 1, 0)
  object_y <- c(1, 1)
  xcodes <- rbind(object_x, c(2, 1, 0, 0, 0))    # code 1 nearest in X
  ycodes <- rbind(c(9, 9), c(1, 1.5))           # code 2 nearest in Y
  isolated <- rbind(c(0, 10), c(10, 0))
  for (xweight in c(1, 0)) {
    r <- xyf_som("WCCXYF_Eucl", rbind(object_x), rbind(object_y), xcodes, ycodes, isolated,
                 alphas = c(0.5, 0.5), radius = 2, xweight = xweight, niter = 1L)
    w <- if (xweight == 1) 1 else 2
    expect_identical(r$xcodes[w, ], 0.5 * (object_x - xcodes[w, ]) + xcodes[w, ])
    expect_identical(r$ycodes[w, ], 0.5 * (object_y - ycodes[w, ]) + ycodes[w, ])
    expect_identical(r$xcodes[-w, ], xcodes[-w, ])
    expect_identical(r$ycodes[-w, ], ycodes[-w, ])
    expect_identical(r$changes, c(sqrt(sum((object_x - xcodes[w, ])^2) / 5),
                                  sqrt(sum((object_y - ycodes[w, ])^2) / 2)))
  }
})

test_that("both trainers draw the same objects from the same seed", {
  # with xweight 1 the winner ignores Y, so the two runs differ only in their Y distances
  run <- function(trainer) {
    set.seed(13)
    r <- xyf_som(trainer, xpeaks, yclass, xpeaks[1:4, ], yclass[4:1, ], grid4, xweight = 1,
                 weights = triangular_weights(3), niter = 4L)
    r$seed <- .Random.seed
    r
  }
  eucl <- run("WCCXYF_Eucl")
  tani <- run("WCCXYF_Tani")
  same <- c("xcodes", "ycodes", "code_acors", "changes", "xdists", "seed")
  expect_identical(eucl[same], tani[same])
  expect_identical(eucl$seed, seed_after(13, 4 * 9))
  expect_false(identical(eucl$ydists, tani$ydists))
})

test_that("the same seed gives the same run", {
  for (trainer in names(trainers)) {
    set.seed(77); first <- xyf_som(trainer, xpeaks, yclass, xpeaks[1:4, ], yclass[1:4, ], grid4)
    set.seed(77); second <- xyf_som(trainer, xpeaks, yclass, xpeaks[1:4, ], yclass[1:4, ], grid4)
    expect_identical(first, second)
  }
})
