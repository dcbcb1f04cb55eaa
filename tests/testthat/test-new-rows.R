# New rows are checked like training rows: rows of norm 0 get NA, rows of extreme scale map as
# the same rows at ordinary scale, chunks follow a memory budget, and a lost worker is an error.

set.seed(12)
unsupervised <- train_map(small$x, grid32, window = 20, passes = 5, phases = 1)
set.seed(12)
supervised <- train_xyf(small$x, small$group, grid32, window = 20, passes = 5)

test_that("a table of extreme rows: scaled by powers of two they keep every bit", {
  # small whole numbers: every scaled copy below is exact, subnormal ones included
  whole <- round(small$x * 64)
  expected <- map_patterns(unsupervised, whole)
  expect_identical(expected, direct_assign(whole, unsupervised$codes, unsupervised$weights))
  for (e in c(-1060, -1000, -600, -200, -129, -100, 100, 129, 200, 600, 1000)) {
    scaled <- whole * 2^e
    expect_identical(map_patterns(unsupervised, scaled), expected, info = e)
    expect_identical(map_patterns(unsupervised, scaled, chunk_rows = 7), expected, info = e)
  }
  # the library alone, unscaled, loses them: no unit, or similarities of Inf or NaN
  alone <- direct_assign(whole * 2^-1000, unsupervised$codes, unsupervised$weights)
  expect_false(identical(alone, expected))
  # rows of ordinary scale reach the library unscaled, bit for bit
  for (e in c(-128, -20, 0, 20, 128)) {
    scaled <- whole * 2^e
    expect_identical(map_patterns(unsupervised, scaled),
                     direct_assign(scaled, unsupervised$codes, unsupervised$weights), info = e)
  }
  # one row scaled, the others not
  mixed <- whole
  mixed[3, ] <- mixed[3, ] * 2^-900
  mixed[5, ] <- mixed[5, ] * 2^700
  expect_identical(map_patterns(unsupervised, mixed), expected)
})

test_that("rows of extreme scale that are not powers of two map as the rows at ordinary scale", {
  mapped <- map_patterns(unsupervised, small$x)
  for (factor in c(1e-300, 1e-200, 1e200, 1e300)) {
    scaled <- map_patterns(unsupervised, small$x * factor)
    expect_identical(scaled$unit, mapped$unit, info = factor)
    expect_equal(scaled$similarity, mapped$similarity, tolerance = 1e-14, info = factor)
  }
  expect_identical(predict(supervised, small$x * 1e-300, type = "response"), predict(supervised, small$x, type = "response"))
  expect_identical(map_quality(unsupervised, small$x * 2^-1000, groups = small$group),
                   map_quality(unsupervised, small$x, groups = small$group))
})

test_that("rows of norm 0 and rows that no unit resembles get unit NA and similarity NA", {
  rows <- rbind(small$x[1, ], 0, -small$x[2, ], small$x[3, ], 0 * small$x[4, ])
  mapped <- map_patterns(unsupervised, rows)
  expect_identical(mapped$unit, c(unsupervised$units[1], NA, NA, unsupervised$units[3], NA))
  expect_identical(is.na(mapped$similarity), c(FALSE, TRUE, TRUE, FALSE, TRUE))
  expect_identical(mapped[c(1, 4), ], map_patterns(unsupervised, small$x[c(1, 3), ]), ignore_attr = TRUE)
  expect_identical(predict(supervised, rows, type = "response")[2:3], factor(c(NA, NA), levels = levels(small$group)))
  q <- map_quality(unsupervised, rows)
  expect_identical(sum(q$counts), 2L)
  expect_identical(q$mean_similarity, sum(mapped$similarity[c(1, 4)]) / 5)
  # rows without a unit count as topographic errors
  resembled <- map_quality(unsupervised, rows[c(1, 4), ])
  expect_identical(q$topographic_error, (3 + 2 * resembled$topographic_error) / 5)
})

test_that("one rule sizes every chunk: the .C limit, the memory budget, about 2^27 multiply-adds", {
  old <- options(kelvara.chunk_memory = NULL)
  on.exit(options(old))
  rows <- kelvara:::rows_per_chunk
  expect_identical(kelvara:::pair_work(100, 20), 3900)              # 100 points, 2 x 20 - 1 lags
  expect_identical(rows(100), 20971L)                               # 2^26 bytes / (4 x 8 x 100)
  expect_identical(rows(100, work_per_row = 6 * 3900), 5735L)       # 2^27 / (6 codes x 3900)
  expect_identical(kelvara:::mapping_chunk_rows(100, 6, 20), 5735L)
  expect_identical(rows(100, bytes_per_row = 800, budget = 2^18), 327L)
  expect_identical(rows(2^30), 1L)                                  # at least one row
  expect_identical(rows(3, bytes_per_row = 0), as.integer(.Machine$integer.max %/% 3))
})

test_that("mapping calls are sized by the filtered search's work and hold enough rows to pay for the codes' copy", {
  old <- options(kelvara.chunk_memory = NULL)
  on.exit(options(old))
  # npoints, ncodes, width, rows per call
  cases <- rbind(c(1000, 400, 20, 1600),   # filtered: 400 fast dots + 4 similarities a row; 4 x 400 codes
                 c(1000, 400, 1, 1600),    # width 1: 400 x 1000 a row; 4 x 400 codes
                 c(1000, 4000, 20, 516),   # the work's cap: 16 x 2^27 / (4000 x 1000 + 4 x 39000)
                 c(100, 6, 20, 5735),      # too few codes for the filter: 2^27 / (6 x 3900)
                 c(9000, 400, 20, 15),     # too long for the filter: 16 x 2^27 / (400 x 9000 x 39)
                 c(100, 400, 20, 2413),    # the work: 2^27 / (400 x 100 + 4 x 3900)
                 c(2000, 400, 1, 1048))    # the memory budget: 2^26 / (32 x 2000)
  for (i in seq_len(nrow(cases))) {
    expect_identical(kelvara:::mapping_chunk_rows(cases[i, 1], cases[i, 2], cases[i, 3]),
                     as.integer(cases[i, 4]), info = paste(cases[i, ], collapse = " "))
  }
})

test_that("chunks follow the memory budget and give the unchunked result", {
  x <- small$x[rep(1:32, 40), ]                  # 1280 rows
  whole <- map_patterns(unsupervised, x)
  old <- options(kelvara.chunk_memory = 2^20)    # 327 rows of 100 points in four copies
  on.exit(options(old))
  expect_identical(kelvara:::rows_per_chunk(100), 327L)
  expect_identical(map_patterns(unsupervised, x), whole)
  expect_identical(map_quality(unsupervised, x), {options(old); map_quality(unsupervised, x)})
  options(kelvara.chunk_memory = 2^20)
  expect_identical(wcc_norms(x, 20), direct_norms(x, lag_weights(20)))
  options(kelvara.chunk_memory = "a lot")
  expect_error(map_patterns(unsupervised, x), "^'options\\(kelvara.chunk_memory\\)' must be one number of bytes, at least 1048576")
  options(kelvara.chunk_memory = 1000)
  expect_error(wcc_norms(x, 20), "^'options\\(kelvara.chunk_memory\\)' must be one number of bytes")
})

test_that("a cluster that loses a worker is an error naming 'cluster'; nothing is returned", {
  cluster <- parallel::makeCluster(2)
  # a lost worker's connection cannot be stopped the usual way: close every node's own
  on.exit(for (node in cluster) try(close(node$con), silent = TRUE))
  expect_identical(map_patterns(unsupervised, small$x, cluster = cluster), map_patterns(unsupervised, small$x))
  pids <- unlist(parallel::clusterCall(cluster, Sys.getpid))
  tools::pskill(pids[2])
  # wait until the worker is gone
  for (i in 1:50) if (!file.exists(file.path("/proc", pids[2]))) break else Sys.sleep(0.1)
  expect_error(map_patterns(unsupervised, small$x, cluster = cluster),
               "^'cluster' lost a worker, or was stopped \\(.*\\); nothing was returned\\. The cluster cannot be used again")
})

test_that("integer rows are converted chunk by chunk and map as their doubles", {
  counts <- round(small$x * 1000)
  storage.mode(counts) <- "integer"
  doubles <- counts + 0
  expect_identical(map_patterns(unsupervised, counts, chunk_rows = 5), map_patterns(unsupervised, doubles))
  expect_identical(map_quality(unsupervised, counts), map_quality(unsupervised, doubles))
  expect_identical(wcc_norms(counts, 20), wcc_norms(doubles, 20))
  expect_identical(predict(supervised, counts), predict(supervised, doubles))
  # integer NA is a missing value like a double one
  expect_identical(map_patterns(unsupervised, replace(counts, 33, NA)), map_patterns(unsupervised, replace(doubles, 33, NA)))
  expect_error(map_patterns(unsupervised, replace(doubles, c(33, 2), c(NA, Inf))), "^'newdata' must hold finite values or NA only: row\\(s\\) 2 hold Inf")
})
