# train_batch on rows the workers load themselves (shards in files or from functions), the exact
# per-unit sums that make every partition give the same map, and bad shards.

# At most two workers where R CMD check limits the cores, else up to 'wanted'.
test_workers <- function(wanted) {
  if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) min(2L, wanted) else wanted
}

# The rows of 'mixed' cut into shards of these sizes, saved as .rds files in a fresh folder.
shard_files <- function(x, sizes) {
  folder <- tempfile("shards")
  dir.create(folder)
  ends <- cumsum(sizes)
  vapply(seq_along(sizes), function(k) {
    file <- file.path(folder, sprintf("shard%d.rds", k))
    saveRDS(x[(ends[k] - sizes[k] + 1L):ends[k], , drop = FALSE], file)
    file
  }, "")
}

shard_mixed <- small$x * 10^((seq_len(nrow(small$x)) %% 7L) - 3)
shard_start <- shard_mixed[c(1, 9, 17, 25, 5, 13), ]

test_that("level sums are exact: any split and order of the rows gives the same bits", {
  sums_of <- function(x, winners, levels, parts) {
    pieces <- lapply(parts, function(rows) {
      kelvara:::add_level_sums(kelvara:::zero_level_sums(length(levels), 3L, ncol(x)),
                               x[rows, , drop = FALSE], winners[rows], levels)
    })
    kelvara:::round_level_sums(merge_level_sums(pieces))
  }
  # magnitudes from 1e16 down to below 1e-300, zeros and signs: several levels
  x <- cbind(c(1e16, 1, 1, -1e16, 3e-310, 0), c(1, 2^-60, -1, 2^-60, 1e300, -1e300))
  winners <- c(1L, 1L, 1L, 2L, 2L, 0L)
  levels <- kelvara:::sum_levels(kelvara:::magnitude_range(x), nrow(x))
  whole <- sums_of(x, winners, levels, list(1:6))
  expect_identical(whole[1, ], c(1e16 + 2, 2^-60))
  expect_identical(whole[2, ], c(-1e16 + 3e-310, 2^-60 + 1e300))
  expect_identical(whole[3, ], c(0, 0))
  for (parts in list(list(6:1), list(c(3, 1), c(2, 5), c(6, 4)), as.list(6:1))) {
    expect_identical(sums_of(x, winners, levels, parts), whole)
  }
  set.seed(2)
  y <- matrix(rnorm(4000) * 10^runif(4000, -12, 12), 400)
  w <- sample(0:3, 400, replace = TRUE)
  levels <- kelvara:::sum_levels(kelvara:::magnitude_range(y), nrow(y))
  one <- sums_of(y, w, levels, list(1:400))
  expect_identical(sums_of(y, w, levels, split(sample(400), rep(1:7, length.out = 400))), one)
  expect_identical(one[2, ], exact_column_sums(y[w == 2L, ]))
})

test_that("shards in files give the map of their rows in order, on any workers", {
  serial <- train_batch(shard_mixed, grid32, 20, passes = 4, codes = shard_start)
  files <- shard_files(shard_mixed, c(5, 12, 1, 14))
  on.exit(unlink(dirname(files[1]), recursive = TRUE))
  expect_identical(train_batch(files, grid32, 20, passes = 4, codes = shard_start), serial)
  cluster <- parallel::makeCluster(test_workers(3))
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  for (nworkers in seq_along(cluster)) for (rows in list(NULL, 3)) {
    map <- train_batch(files, grid32, 20, passes = 4, codes = shard_start,
                       cluster = cluster[seq_len(nworkers)], chunk_rows = rows)
    expect_identical(map, serial, info = sprintf("%d workers, chunk_rows %s", nworkers, format(rows)))
  }
  # functions as shards, mixed with files; the first codes drawn from the workers' rows
  loaders <- c(list(function() readRDS(files[1])), as.list(files[2:4]))
  set.seed(8)
  drawn <- train_batch(shard_mixed, grid32, 20, passes = 3)
  set.seed(8)
  expect_identical(train_batch(loaders, grid32, 20, passes = 3, cluster = cluster), drawn)
  left <- parallel::clusterCall(cluster, function() ls(get("kept_shares", asNamespace("kelvara"))))
  expect_length(unlist(left), 0L)
})

test_that("bad shards are refused, naming the shard", {
  files <- shard_files(shard_mixed, c(16, 16))
  on.exit(unlink(dirname(files[1]), recursive = TRUE))
  narrow <- file.path(dirname(files[1]), "narrow.rds")
  saveRDS(shard_mixed[1:4, 1:50], narrow)
  holed <- file.path(dirname(files[1]), "holed.rds")
  saveRDS(replace(shard_mixed[1:4, ], c(6, 7), c(NA, Inf)), holed)
  text <- file.path(dirname(files[1]), "notes.rds")
  writeLines("not a saved matrix", text)
  truncated <- file.path(dirname(files[1]), "truncated.rds")
  whole <- readBin(files[1], "raw", file.size(files[1]))
  writeBin(whole[seq_len(length(whole) %/% 2L)], truncated)
  empty <- file.path(dirname(files[1]), "empty.rds")
  file.create(empty)
  cases <- list(
    list(list(files[1], 3), "'data' must be a numeric matrix, or shards"),
    list(c(files, narrow), "'data' must have the same number of columns in every shard; shard 3 has 50"),
    list(c(files[1], holed), "shard 2, .*holed.rds.* must hold finite values or NA only: row\\(s\\) 3 hold Inf"),
    list(c(files[1], file.path(dirname(files[1]), "missing.rds")), "shard 2, .*missing.rds.* names no file on the worker's machine"),
    list(list(function() "rows"), "shard 1.* must be a numeric matrix"),
    # files that are there but hold no readable matrix, and a function that fails: the shard
    # named with R's reason
    list(c(files[1], text), "'data \\(shard 2, .*notes.rds\\)' names a file that cannot be read as an .rds file .*: unknown input format"),
    list(c(files[1], truncated), "'data \\(shard 2, .*truncated.rds\\)' names a file that cannot be read as an .rds file .*: .+"),
    list(c(files[1], empty), "'data \\(shard 2, .*empty.rds\\)' names a file that cannot be read as an .rds file .*: .+"),
    list(c(files[1], dirname(files[1])), "'data \\(shard 2, .*\\)' names a folder, not an .rds file"),
    list(list(files[1], function() stop("the disk is gone")), "'data \\(shard 2\\)' failed to give its rows: the disk is gone"))
  for (case in cases) {
    expect_error(train_batch(case[[1]], grid32, 20, passes = 2, codes = shard_start), case[[2]])
  }
  # on a worker, the worker's message comes back with its number
  cluster <- parallel::makeCluster(test_workers(2))
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  expect_error(train_batch(c(files[1], holed), grid32, 20, passes = 2, cluster = cluster),
               sprintf("worker %d failed while loading its shards: 'data \\(shard 2, .*holed.rds\\)' must hold finite values or NA only", length(cluster)))
  expect_error(train_batch(list(files[1], function() stop("the disk is gone")), grid32, 20, passes = 2, cluster = cluster),
               "worker 2 failed while loading its shards: 'data \\(shard 2\\)' failed to give its rows: the disk is gone")
  expect_error(train_batch(c(files, narrow), grid32, 20, passes = 2, cluster = cluster),
               "'data' must have the same number of columns in every shard; shard 3 has 50")
  left <- parallel::clusterCall(cluster, function() ls(get("kept_shares", asNamespace("kelvara"))))
  expect_length(unlist(left), 0L)
})

test_that("shards with missing values give the map of the same rows in one matrix", {
  gaps <- shard_mixed
  gaps[3, c(3, 40:44)] <- NA
  gaps[20, c(3, 40:44)] <- NA                   # the same positions as row 3, in another shard
  gaps[30, 90] <- NaN
  set.seed(6)
  serial <- train_batch(gaps, grid32, 20, passes = 4)
  expect_false(any(is.na(serial$codes)))
  files <- shard_files(gaps, c(10, 22))
  on.exit(unlink(dirname(files[1]), recursive = TRUE))
  set.seed(6)
  expect_identical(train_batch(files, grid32, 20, passes = 4), serial)
  cluster <- parallel::makeCluster(test_workers(2))
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  set.seed(6)
  expect_identical(train_batch(files, grid32, 20, passes = 4, cluster = cluster, chunk_rows = 3), serial)
  # the first codes come from complete rows, whichever worker holds them
  complete <- gaps[stats::complete.cases(gaps), ]
  set.seed(6)
  drawn <- train_batch(files, grid32, 20, passes = 1, cluster = cluster)
  set.seed(6)
  first <- sample.int(nrow(complete), 6)
  expect_identical(train_batch(files, grid32, 20, passes = 1, codes = complete[first, ]), drawn)
  expect_error(train_batch(files, grid32, 20, init = "linear"),
               "'init' \"linear\" needs the rows on the caller's side; with shards")
})

test_that("shards of rows of 1e200 give the map of the same rows in one matrix, on any workers", {
  big <- shard_mixed * 1e200
  set.seed(6)
  serial <- train_batch(big, grid32, 20, passes = 3)
  expect_true(all(is.finite(serial$changes)))
  files <- shard_files(big, c(13, 19))
  on.exit(unlink(dirname(files[1]), recursive = TRUE))
  cluster <- parallel::makeCluster(test_workers(2))
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  set.seed(6)
  expect_identical(train_batch(files, grid32, 20, passes = 3, cluster = cluster, chunk_rows = 5), serial)
  set.seed(6)
  expect_identical(train_batch(shard_mixed, grid32, 20, passes = 3)$units, serial$units)
})

test_that("level sums over only the levels a chunk reaches, with its sparse levels cut once, are exact", {
  ns <- asNamespace("kelvara")
  # the pass's way: each chunk cuts only the levels its values reach, keeps the parts of the
  # levels few of its values reach, and takes the rest whole on the last level it cuts
  chunked <- function(x, winners, levels, parts) {
    pieces <- lapply(parts, function(rows) {
      chunk <- x[rows, , drop = FALSE]
      reached <- ns$chunk_levels(levels, ns$magnitude_range(chunk))
      sums <- ns$zero_level_sums(length(levels), 4L, ncol(x))
      if (!length(reached)) return(sums)
      ns$add_level_sums(sums, chunk, winners[rows], levels, reached, ns$level_cuts(chunk, levels, reached))
    })
    ns$round_level_sums(merge_level_sums(pieces))
  }
  set.seed(5)
  wide <- matrix(rnorm(4000) * 10^runif(4000, -12, 12), 400)
  # mostly values near 1, a few tiny ones: the lowest level holds a part of those alone
  sparse <- matrix(runif(4000, 0.5, 1), 400)
  sparse[sample(4000, 20)] <- runif(20) * 1e-30
  zeros <- rbind(matrix(0, 40, 10), sparse[1:40, ])     # a chunk of zeros reaches no level
  cases <- list(wide = wide, sparse = sparse, zeros = zeros)
  for (name in names(cases)) {
    x <- cases[[name]]
    w <- sample(0:4, nrow(x), replace = TRUE)
    levels <- ns$sum_levels(ns$magnitude_range(x), nrow(x))
    plain <- ns$round_level_sums(ns$add_level_sums(ns$zero_level_sums(length(levels), 4L, ncol(x)), x, w, levels))
    for (parts in list(list(seq_len(nrow(x))), split(seq_len(nrow(x)), (seq_len(nrow(x)) - 1L) %/% 40L),
                       split(sample(nrow(x)), rep(1:7, length.out = nrow(x))))) {
      expect_identical(chunked(x, w, levels, parts), plain, info = name)
    }
    expect_identical(plain[3, ], exact_column_sums(x[w == 3L, , drop = FALSE]), info = name)
  }
  # the sparse case keeps a level, so the kept path is the one compared
  levels <- ns$sum_levels(ns$magnitude_range(sparse), nrow(sparse))
  expect_true(length(ns$level_cuts(sparse, levels, ns$chunk_levels(levels, ns$magnitude_range(sparse)))) > 0L)
})

test_that("level sums moved from the rows' last winners to their new ones are those of the new winners", {
  ns <- asNamespace("kelvara")
  set.seed(8)
  wide <- matrix(rnorm(4000) * 10^runif(4000, -12, 12), 400)
  sparse <- matrix(runif(4000, 0.5, 1), 400)
  sparse[sample(4000, 20)] <- runif(20) * 1e-30
  for (name in c("wide", "sparse")) {
    x <- get(name)
    levels <- ns$sum_levels(ns$magnitude_range(x), nrow(x))
    summed <- function(w) ns$add_level_sums(ns$zero_level_sums(length(levels), 4L, ncol(x)), x, w, levels)
    before <- sample(c(NA, 1:4), nrow(x), replace = TRUE)      # NA: no winner
    after <- before
    moved <- sample(nrow(x), 150)
    after[moved] <- sample(c(NA, 1:4), 150, replace = TRUE)
    sums <- summed(before)
    for (rows in split(seq_len(nrow(x)), (seq_len(nrow(x)) - 1L) %/% 64L)) {
      chunk <- t(x[rows, , drop = FALSE])                       # kept one pattern per column
      changed <- which(ns$changed_units(before[rows], after[rows]))
      reached <- ns$chunk_levels(levels, ns$magnitude_range(x[rows, , drop = FALSE]))
      sums <- ns$move_level_sums(sums, chunk, changed, before[rows], after[rows], levels, reached)
    }
    expect_identical(sums, summed(after), info = name)
    expect_identical(ns$round_level_sums(sums)[2, ], exact_column_sums(x[which(after == 2L), , drop = FALSE]), info = name)
  }
  expect_identical(ns$changed_units(c(1L, NA, 2L, NA, 3L), c(1L, NA, NA, 4L, 2L)), c(FALSE, FALSE, TRUE, TRUE, TRUE))
})

test_that("a total over all rows (the trace's) cut on the levels its values reach is exact in any split", {
  ns <- asNamespace("kelvara")
  total_of <- function(values, sigmas, parts) {
    totals <- lapply(parts, function(rows) ns$add_level_total(ns$zero_level_sums(length(sigmas), 1L, 1L), values[rows], sigmas))
    drop(ns$round_level_sums(merge_level_sums(totals)))
  }
  set.seed(7)
  cases <- list(
    # squared distances as a pass sums them: from 16 * 100 down to the smallest double
    trace = list(values = runif(500) * 10^runif(500, -300, 3), sigmas = ns$trace_levels(100, 500)),
    # similarities, at most 1, that plain addition rounds in every order differently
    similarity = list(values = c(1, 2^-53, 2^-53, runif(497)), sigmas = ns$similarity_levels(500)),
    zeros = list(values = c(0, 0, 0), sigmas = ns$similarity_levels(3)))
  for (name in names(cases)) {
    v <- cases[[name]]$values
    n <- length(v)
    whole <- total_of(v, cases[[name]]$sigmas, list(seq_len(n)))
    expect_identical(whole, exact_sum(v), info = name)
    for (parts in list(list(rev(seq_len(n))), split(sample(n), rep(1:5, length.out = n)), as.list(seq_len(n)))) {
      expect_identical(total_of(v, cases[[name]]$sigmas, parts), whole, info = name)
    }
  }
})

test_that("codes from shards are identical() to those of the same rows in one matrix, whatever its names", {
  cluster <- parallel::makeCluster(test_workers(2))
  on.exit(parallel::stopCluster(cluster))
  named <- list(rows = list(paste0("p", seq_len(nrow(shard_mixed))), NULL),
                both = list(paste0("p", seq_len(nrow(shard_mixed))), paste0("c", seq_len(ncol(shard_mixed)))),
                columns = list(NULL, paste0("c", seq_len(ncol(shard_mixed)))), none = list(NULL, NULL))
  for (kind in names(named)) {
    x <- unname(shard_mixed)
    dimnames(x) <- named[[kind]]
    files <- shard_files(x, c(12, 20))
    set.seed(3)
    serial <- train_batch(x, grid32, 20, passes = 2, y = small$group)
    set.seed(3)
    expect_identical(train_batch(files, grid32, 20, passes = 2, y = small$group, cluster = cluster),
                     serial, info = kind)
    expect_identical(dimnames(serial$codes), if (!is.null(named[[kind]][[2]])) list(NULL, named[[kind]][[2]]),
                     info = kind)
    unlink(dirname(files[1]), recursive = TRUE)
  }
})

test_that("a shard function that reads the caller's global variables names them when it fails on a worker", {
  files <- shard_files(shard_mixed, c(16, 16))
  on.exit(unlink(dirname(files[1]), recursive = TRUE))
  assign("shard_last", 16L, envir = globalenv())
  on.exit(rm("shard_last", envir = globalenv()), add = TRUE)
  # 'file' is the function's own; 'shard_last' comes from the global environment
  reader <- function(file) local(function() readRDS(file)[seq_len(shard_last), , drop = FALSE],
                                 envir = list2env(list(file = file), parent = globalenv()))
  shards <- lapply(files, reader)
  expect_identical(kelvara:::caller_globals(shards[[1]]), "shard_last")
  serial <- train_batch(shard_mixed, grid32, 20, passes = 2, codes = shard_start)
  expect_identical(train_batch(shards, grid32, 20, passes = 2, codes = shard_start), serial)
  cluster <- parallel::makeCluster(test_workers(2))
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  expect_error(train_batch(shards, grid32, 20, passes = 2, codes = shard_start, cluster = cluster),
               "'data \\(shard 1\\)' failed to give its rows: object 'shard_last' not found; the function reads 'shard_last' from the caller's global environment, which does not travel to a cluster's workers: .*clusterExport\\(cluster, c\\(\"shard_last\"\\)\\)")
  parallel::clusterExport(cluster, "shard_last")
  expect_identical(train_batch(shards, grid32, 20, passes = 2, codes = shard_start, cluster = cluster), serial)
  # names assigned in the function, its arguments, and what packages and base provide are not the caller's
  assign("shard_local", 1, envir = globalenv())
  on.exit(rm("shard_local", envir = globalenv()), add = TRUE)
  own <- function(n = 2) { shard_local <- n; for (i in seq_len(n)) shard_local <- shard_local + i; stats::median(shard_local) }
  environment(own) <- globalenv()
  expect_identical(kelvara:::caller_globals(own), character(0))
})

test_that("map_quality of shards runs where they are loaded and gives the figures of the rows in one matrix", {
  gaps <- shard_mixed
  gaps[3, 40:44] <- NA
  gaps[25, 1:40] <- NA                           # beyond max_missing: left out, in a shard of its own kind
  files <- shard_files(gaps, c(5, 12, 15))
  on.exit(unlink(dirname(files[1]), recursive = TRUE))
  set.seed(2)
  expect_message(map <- train_batch(files, grid32, 20, passes = 3), "'data' row\\(s\\) 25 miss more than 30 %.*left out of the training")
  cluster <- parallel::makeCluster(test_workers(2))
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  # rows that only the workers hold: the caller has no 'worker_rows'
  parallel::clusterCall(cluster, function(rows) assign("worker_rows", rows, envir = globalenv()), gaps[18:32, ])
  held <- c(as.list(files[1:2]), list(function() worker_rows))
  environment(held[[3]]) <- globalenv()
  for (groups in list(NULL, small$group, replace(small$group, 4, NA))) {
    for (max_missing in c(0.3, 1)) {
      quality <- function(data, ...) map_quality(map, data, groups = groups, max_missing = max_missing, ...)
      whole <- suppressMessages(quality(gaps))
      expect_identical(whole$beyond_missing, if (max_missing < 1) 1L else 0L)
      expect_message(expect_identical(quality(files), whole), if (max_missing < 1) "'data' row\\(s\\) 25 miss more than 30 %" else NA)
      expect_identical(suppressMessages(quality(files, cluster = cluster)), whole)
      expect_identical(suppressMessages(quality(held, cluster = cluster)), whole)
      expect_identical(suppressMessages(quality(gaps, cluster = cluster)), whole)
    }
  }
  expect_identical(map_quality(map, files[1:2])$nrows, 17L)     # no shard that misses values
  narrow <- file.path(dirname(files[1]), "narrow.rds")
  saveRDS(gaps[1:4, 1:50], narrow)
  expect_error(map_quality(map, c(files[1], narrow)), "'data \\(shard 2, .*narrow.rds\\)' must have 100 columns, as the map's codes have; it has 50")
  expect_error(map_quality(map, files, groups = small$group[1:5]), "'groups' must have one value .* per row of 'data' \\(32\\)")
})
