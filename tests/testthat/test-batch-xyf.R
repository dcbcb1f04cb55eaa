# train_batch with y: a supervised batch map, its fused winner search against a written-out
# pass, the same bits on any workers and shards, the Y kinds of train_xyf, bad arguments.

xyf_x <- small$x * 10^((seq_len(nrow(small$x)) %% 7L) - 3)
xyf_start <- xyf_x[c(1, 9, 17, 25, 5, 13), ]
small_start <- small$x[c(1, 9, 17, 25, 5, 13), ]
heights <- cbind(height = rowSums(small$x), spread = apply(small$x, 1, sd))

# At most two workers where R CMD check limits the cores.
xyf_workers <- function(wanted) if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) min(2L, wanted) else wanted

# One supervised batch pass written out: distances 1 - wcc and Euclidean Y distances, each row's
# divided by its largest, fused, the first smallest winning; then X and Y codes as weighted means
# of exact per-unit sums, weight 1 / (1 + d) within the threshold (one pass: 1.05). Missing
# values take no part: wcc leaves them out, and each position is the mean of the values present.
# A row with NA in its Y has no label: it wins by its X distance alone and its Y counts nowhere.
reference_xyf_pass <- function(x, y, grid, codes, ycodes, xweight) {
  unlabelled <- which(rowSums(is.na(y)) > 0)
  y[unlabelled, ] <- NA
  xdist <- 1 - wcc(x, codes, window = 20)
  ydist <- as.matrix(dist(rbind(y, ycodes)))[seq_len(nrow(y)), nrow(y) + seq_len(nrow(ycodes))]
  ydist[unlabelled, ] <- 0
  scale <- function(d) d / apply(d, 1, function(r) if (max(r) < 1e-5) 1 else max(r))
  fused <- xweight * scale(xdist) + (1 - xweight) * scale(ydist)
  fused[unlabelled, ] <- scale(xdist)[unlabelled, ]
  winners <- apply(fused, 1, which.min)
  update <- function(values, old) {
    new <- old
    for (u in seq_len(nrow(old))) {
      numerator <- numeric(ncol(values))
      denominator <- numeric(ncol(values))
      for (w in unique(sort(winners))) {
        d <- grid$distances[w, u]
        if (d > 1.05) next
        won <- values[winners == w, , drop = FALSE]
        numerator <- numerator + (1 / (1 + d)) * exact_column_sums(replace(won, is.na(won), 0))
        denominator <- denominator + (1 / (1 + d)) * colSums(!is.na(won))
      }
      reached <- denominator > 0
      new[u, reached] <- numerator[reached] / denominator[reached]
    }
    new
  }
  list(codes = update(x, codes), ycodes = update(y, ycodes), winners = winners)
}

test_that("a supervised pass takes the fused winners and moves X and Y codes alike", {
  ystart <- heights[c(1, 9, 17, 25, 5, 13), ]
  for (xweight in c(0, 0.3, 1)) {
    map <- train_batch(xyf_x, grid32, 20, passes = 1, codes = xyf_start, y = heights,
                       ycodes = ystart, xweight = xweight)
    expected <- reference_xyf_pass(xyf_x, heights, grid32, xyf_start, ystart, xweight)
    expect_equal(map$codes, expected$codes, tolerance = 0, info = xweight)
    expect_identical(unname(map$ycodes), unname(expected$ycodes), info = xweight)
  }
  expect_s3_class(map, "kelvara_xyf")
  expect_identical(colnames(map$ycodes), colnames(heights))
  expect_identical(colnames(map$changes), c("x", "y"))
  # with X alone the winners are the unsupervised map's (radius 0.5: every pass of either
  # schedule moves each unit by its own rows, so only the winners can tell the two apart)
  expect_identical(train_batch(xyf_x, grid32, 20, passes = 4, radius = 0.5, codes = xyf_start, y = heights,
                               ycodes = ystart, xweight = 1)$codes,
                   train_batch(xyf_x, grid32, 20, passes = 4, radius = 0.5, codes = xyf_start)$codes)
})

test_that("unlabelled rows (NA in y) take part through their pattern alone", {
  ystart <- heights[c(1, 9, 17, 25, 5, 13), ]
  partly <- heights
  partly[c(3, 12, 29), ] <- NA
  partly[20, 2] <- NA                            # one column missing: no label either
  labelled <- setdiff(seq_len(nrow(heights)), c(3, 12, 20, 29))
  for (xweight in c(0, 0.3, 1)) {
    map <- train_batch(xyf_x, grid32, 20, passes = 1, codes = xyf_start, y = partly,
                       ycodes = ystart, xweight = xweight)
    expected <- reference_xyf_pass(xyf_x, partly, grid32, xyf_start, ystart, xweight)
    expect_equal(map$codes, expected$codes, tolerance = 0, info = xweight)
    expect_identical(unname(map$ycodes), unname(expected$ycodes), info = xweight)
    # the Y change over the labelled rows, by their number
    gap <- partly[labelled, ] - ystart[expected$winners[labelled], ]
    expect_equal(unname(map$changes[1, "y"]), sqrt(sum(gap^2) / ncol(heights)) / length(labelled),
                 tolerance = 1e-14, info = xweight)
  }
  # a first code drawn from an unlabelled row takes the labelled rows' mean Y
  set.seed(4)
  first <- sample.int(nrow(xyf_x), 6)
  unlabelled <- c(first[1:2], setdiff(seq_len(nrow(xyf_x)), first)[1])   # two drawn, one not
  blank <- replace(heights, cbind(unlabelled, 1), NA)
  ydrawn <- heights[first, ]
  ydrawn[1:2, ] <- rep(colMeans(heights[-unlabelled, ]), each = 2)
  set.seed(4)
  expect_identical(train_batch(xyf_x, grid32, 20, passes = 2, y = blank),
                   train_batch(xyf_x, grid32, 20, passes = 2, y = blank, codes = xyf_x[first, ], ycodes = ydrawn))
  # classes with NA, from random rows and the linear start, on workers and shards alike
  classes <- replace(small$group, c(2, 9, 10, 31), NA)
  cluster <- parallel::makeCluster(xyf_workers(2))
  on.exit(parallel::stopCluster(cluster))
  shards <- lapply(list(1:12, 13:32), function(k) local({ rows <- xyf_x[k, ]; function() rows }))
  for (init in c("random", "linear")) {
    set.seed(4)
    serial <- train_batch(xyf_x, grid32, 20, passes = 3, y = as.character(classes), init = init)
    expect_false(anyNA(serial$ycodes), info = init)
    expect_identical(colnames(serial$ycodes), levels(small$group), info = init)
    set.seed(4)
    expect_identical(train_batch(xyf_x, grid32, 20, passes = 3, y = classes, init = init,
                                 cluster = cluster, chunk_rows = 5), serial, info = init)
    if (init == "random") {
      set.seed(4)
      expect_identical(train_batch(shards, grid32, 20, passes = 3, y = classes, cluster = cluster), serial)
    }
  }
  expect_error(train_xyf(small$x, classes, grid32, window = 3),
               "'y' has NA in row\\(s\\) 2, 9, 10, 31; .*train_batch\\(\\) also takes rows without a label")
})

test_that("a supervised batch map takes rows with missing values, on any workers", {
  gaps <- xyf_x
  gaps[1, c(3, 40:44)] <- NA
  gaps[5, c(3, 40:44)] <- NA                      # the same positions as row 1: one group
  gaps[2, 90] <- NaN
  ystart <- heights[c(1, 9, 17, 25, 5, 13), ]
  start <- xyf_start
  start[5, ] <- xyf_x[6, ]                       # the first codes are complete rows
  for (xweight in c(0.3, 1)) {
    map <- train_batch(gaps, grid32, 20, passes = 1, codes = start, y = heights,
                       ycodes = ystart, xweight = xweight)
    expected <- reference_xyf_pass(gaps, heights, grid32, start, ystart, xweight)
    expect_equal(map$codes, expected$codes, tolerance = 0, info = xweight)
    expect_identical(unname(map$ycodes), unname(expected$ycodes), info = xweight)
  }
  set.seed(4)
  serial <- train_batch(gaps, grid32, 20, passes = 4, y = small$group)
  expect_false(any(is.na(serial$codes)))
  set.seed(4)                                     # a chunk whose every row misses values
  expect_identical(train_batch(gaps, grid32, 20, passes = 4, y = small$group, chunk_rows = 1), serial)
  cluster <- parallel::makeCluster(xyf_workers(2))
  on.exit(parallel::stopCluster(cluster))
  set.seed(4)
  expect_identical(train_batch(gaps, grid32, 20, passes = 4, y = small$group, chunk_rows = 3,
                               cluster = cluster), serial)
})

test_that("a supervised batch map has the same bits on any workers, chunks and shards", {
  set.seed(4)
  serial <- train_batch(xyf_x, grid32, 20, passes = 4, y = small$group)
  cluster <- parallel::makeCluster(xyf_workers(3))
  on.exit(parallel::stopCluster(cluster))
  for (nworkers in seq_along(cluster)) {
    set.seed(4)
    expect_identical(train_batch(xyf_x, grid32, 20, passes = 4, y = small$group, chunk_rows = 5,
                                 cluster = cluster[seq_len(nworkers)]), serial, info = nworkers)
  }
  folder <- tempfile("xyfshards")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  files <- file.path(folder, c("a.rds", "b.rds"))
  saveRDS(xyf_x[1:20, ], files[1])
  saveRDS(xyf_x[21:32, ], files[2])
  set.seed(4)
  expect_identical(train_batch(files, grid32, 20, passes = 4, y = small$group, cluster = cluster), serial)
  expect_identical(predict(serial, small$x, type = "response"),
                   predict(serial, small$x, type = "all")$prediction)
  expect_identical(levels(predict(serial, type = "response")), levels(small$group))
})

test_that("the Y kinds of train_xyf: classes, numbers and logical columns", {
  kinds <- list(
    list(y = small$group, type = "factor", distance = "mismatch", columns = levels(small$group)),
    list(y = as.character(small$group), type = "factor", distance = "mismatch", columns = levels(small$group)),
    list(y = rowSums(small$x), type = "numeric", distance = "euclidean", columns = NULL),
    list(y = cbind(a = small$group == "A", b = small$group == "B"), type = "logical",
         distance = "mismatch", columns = c("a", "b")))
  for (kind in kinds) {
    map <- train_batch(small$x, grid32, 20, passes = 2, codes = small_start, y = kind$y,
                       ycodes = matrix(0.5, 6, max(1L, length(kind$columns))))
    expect_identical(map$ytype, kind$type, info = kind$type)
    expect_identical(map$ydistance, kind$distance, info = kind$type)
    expect_identical(colnames(map$ycodes), kind$columns, info = kind$type)
    expect_identical(kelvara:::check_map(map)$codes, map$codes)
  }
})

test_that("bad supervised batch arguments are refused, each naming the argument", {
  cases <- list(
    list(quote(train_batch(small$x, grid32, 20, ycodes = matrix(0, 6, 1))), "'ycodes' are the first Y codes of a supervised map"),
    list(quote(train_batch(small$x, grid32, 20, y = 1:3)), "'y' must have one row per row of 'data' \\(32\\)"),
    list(quote(train_batch(small$x, grid32, 20, y = factor(rep(NA, 32), levels = "A"))), "'y' is NA in every row: a supervised map needs some rows whose Y is known"),
    list(quote(train_batch(small$x, grid32, 20, y = small$group, codes = small_start)), "'ycodes' must be given together with 'codes'"),
    list(quote(train_batch(small$x, grid32, 20, y = small$group, xweight = 2)), "'xweight'"),
    list(quote(train_batch(small$x, grid32, 20, y = small$group, ydistance = "euclidean")), "'ydistance' must be \"mismatch\" for a factor"),
    list(quote(train_batch(small$x, grid32, 20, y = small$group, codes = small_start, ycodes = matrix(0, 6, 2))), "'ycodes' must be a 6 x 4 matrix"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the R twin of the fused search leaves the library's distances of one step", {
  # one row and codes that do not move (zero rates, one step): the library's last step goes
  # without its filter and leaves the scaled distances in xdists and ydists
  library_step <- function(entry, row, y, codes, ycodes, xweight) {
    lags <- list(weights = lag_weights(20), width = 20L)
    ncodes <- nrow(codes)
    out <- .C(entry, as.double(row), as.double(y), xcodes = as.double(t(codes)),
              ycodes = as.double(t(ycodes)), double(ncodes * ncodes), c(0, 0), 1, xweight,
              lags$width, lags$weights, data_acors = double(1), code_acors = double(ncodes),
              changes = double(2), xdists = double(ncodes), ydists = double(ncodes), 1L,
              ncol(codes), ncol(ycodes), ncodes, 1L, NAOK = TRUE, PACKAGE = "kelvara")
    list(x = out$xdists, y = out$ydists)
  }
  classes <- kelvara:::prepare_y(small$group, nrow(small$x), NULL)$values
  cases <- list(
    list(entry = "WCCXYF_Eucl", distance = "euclidean", y = heights, xweight = 0.5),
    list(entry = "WCCXYF_Eucl", distance = "euclidean", y = heights * 1e-3, xweight = 0.3),
    list(entry = "WCCXYF_Tani", distance = "mismatch", y = classes, xweight = 0.7))
  for (case in cases) for (row in c(2, 11, 30)) {
    codes <- xyf_x[c(1, 9, 17, 25, 5, 13), ]
    ycodes <- case$y[c(3, 12, 20, 28, 7, 15), , drop = FALSE]
    target <- kelvara:::mapping_target(codes, wcc_norms(codes, 20), lag_weights(20), 20L)
    twin <- kelvara:::fused_distances(xyf_x[row, , drop = FALSE], wcc_norms(xyf_x[row, , drop = FALSE], 20),
                                      list(), case$y[row, , drop = FALSE], target,
                                      list(ycodes = ycodes, distance = case$distance))
    step <- library_step(case$entry, xyf_x[row, ], case$y[row, ], codes, ycodes, case$xweight)
    info <- sprintf("%s, row %d", case$entry, row)
    expect_identical(twin$x[1, ], step$x, info = info)
    expect_identical(twin$y[1, ], step$y, info = info)
  }
})
