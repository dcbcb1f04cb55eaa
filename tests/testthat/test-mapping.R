# map_patterns, map_quality, and the saved map (predict() has test-predict.R).

set.seed(12)
unsupervised <- train_map(small$x, grid32, window = 20, passes = 5)
set.seed(12)
supervised <- train_xyf(small$x, small$group, grid32, window = 20, passes = 10)

test_that("map_patterns is wccassign with the map's codes and window", {
  new <- example_patterns(per_group = 3, seed = 8)$x
  direct <- direct_assign(new, unsupervised$codes, unsupervised$weights)
  expect_identical(map_patterns(unsupervised, new), direct)
  expect_identical(map_patterns(unsupervised, small$x)$unit, unsupervised$units)
})

test_that("chunks and cluster workers give the serial result", {
  serial <- map_patterns(unsupervised, small$x)
  for (rows in c(1, 5, 31, 32, 1000)) {
    expect_identical(map_patterns(unsupervised, small$x, chunk_rows = rows), serial, info = rows)
  }
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  expect_identical(map_patterns(unsupervised, small$x, cluster = cluster), serial)
  expect_identical(map_patterns(unsupervised, small$x, chunk_rows = 3, cluster = cluster), serial)
  expect_identical(predict(supervised, small$x, cluster = cluster), predict(supervised, small$x))
})

test_that("a worker that fails and a worker that is lost while mapping both name the cluster", {
  lib <- dirname(getNamespaceInfo("kelvara", "path"))
  arm <- function(lib, action) {
    loadNamespace("kelvara", lib.loc = c(lib, .libPaths()))
    suppressMessages(trace("assign_chunk", tracer = action, where = asNamespace("kelvara"), print = FALSE))
    TRUE
  }
  environment(arm) <- globalenv()
  cluster <- parallel::makeCluster(2)
  on.exit(try(parallel::stopCluster(cluster), silent = TRUE))
  parallel::clusterCall(cluster[1], arm, lib, quote(stop("no room")))
  expect_error(map_patterns(unsupervised, small$x, cluster = cluster),
               "^'cluster' worker 1 failed while mapping its rows: no room")
  parallel::clusterCall(cluster[2], arm, lib, quote(tools::pskill(Sys.getpid(), tools::SIGKILL)))
  expect_error(map_patterns(unsupervised, small$x, cluster = cluster),
               "^'cluster' lost a worker, or was stopped \\(.*, while mapping its rows\\); .*cannot be used again")
})

test_that("tiny runs and small mappings go without the cluster, large ones use what pays", {
  old <- options(kelvara.every_worker = NULL)
  on.exit(options(old))
  # a stopped cluster fails any call that reaches it
  stopped <- parallel::makeCluster(2)
  parallel::stopCluster(stopped)
  set.seed(3)
  serial <- train_batch(small$x, grid32, 20, passes = 2)
  set.seed(3)
  expect_identical(train_batch(small$x, grid32, 20, passes = 2, cluster = stopped), serial)
  expect_identical(map_patterns(unsupervised, small$x, cluster = stopped), map_patterns(unsupervised, small$x))
  nodes <- function(cluster) if (is.null(cluster)) 0L else length(cluster)
  four <- structure(lapply(1:4, function(k) structure(list(k), class = "SOCKnode")), class = c("SOCKcluster", "cluster"))
  least <- kelvara:::cluster_least_work
  # work for fewer workers than given uses that many; too little for one uses none
  for (case in list(c(0.5, 0), c(1, 1), c(2.5, 2), c(100, 4))) {
    expect_identical(nodes(kelvara:::paying_nodes(four, case[1] * least)), as.integer(case[2]), info = case[1])
  }
  # a batch run: none where a lone worker of the four would pay, a cluster of one as it is
  for (case in list(c(0.5, 0), c(1, 0), c(1.9, 0), c(2.5, 2), c(100, 4))) {
    expect_identical(nodes(kelvara:::batch_nodes(four, case[1] * least)), as.integer(case[2]), info = case[1])
  }
  expect_identical(nodes(kelvara:::batch_nodes(four[1], 100 * least)), 1L)
  # mapping 20000 rows of 1000 points at width 20: not onto 100 or 400 codes, onto 1024 on 4 workers
  for (case in list(c(100, 0), c(400, 0), c(1024, 4))) {
    expect_identical(nodes(kelvara:::mapping_nodes(four, 20000, 1000, case[1], 20L)), as.integer(case[2]), info = case[1])
  }
  expect_null(kelvara:::mapping_nodes(four[1], 20000, 1000, 4096, 20L))
})

test_that("a saved and restored map maps and predicts the same", {
  file <- tempfile(fileext = ".rds")
  saveRDS(supervised, file)
  restored <- readRDS(file)
  expect_identical(restored, supervised)
  expect_identical(map_patterns(restored, small$x), map_patterns(supervised, small$x))
  expect_identical(predict(restored, small$x), predict(supervised, small$x))
})

test_that("map_quality on a map whose codes are known", {
  # units 1 and 2 are neighbours, 1 and 3 are not; rows copy codes 1 and 3 with a small part of
  # the other, so best and second best are 1 and 3 (error) or 3 and 1
  codes <- rbind(c(1, 0, 0, 0), c(0, 0, 0, 1), c(0, 1, 0, 0))
  data <- rbind(c(1, 0.2, 0, 0), c(0.2, 1, 0, 0), c(1, 0, 0, 0.3))
  map <- quietly(train_map(data, map_grid(3, 1), window = 1, passes = 1, rate = 0, codes = codes,
                             phases = 1))
  q <- map_quality(map, data, groups = c("a", "b", "a"))
  expect_identical(q$counts, c(2L, 0L, 1L))
  expect_identical(q$empty_units, 1 / 3)
  expect_identical(q$topographic_error, 2 / 3)    # row 3: best 1, second 2 (neighbours)
  expect_identical(q$purity, 1)
  expect_equal(q$mean_similarity, mean(wcc(data, codes, 1)[cbind(1:3, c(1, 3, 1))]))
  expect_output(print(q), "topographic error +0.6667")
})

test_that("print and summary describe the map", {
  expect_output(print(unsupervised), "A WCC map")
  expect_output(print(supervised), "supervised XY-fused map \\(Y: 4 classes, mismatch distance")
  s <- summary(unsupervised)
  expect_identical(sum(s$counts), nrow(small$x))
  expect_output(print(s), "mean similarity of training rows")
})

test_that("bad mapping arguments are refused", {
  cases <- list(
    list(quote(map_patterns(list(), small$x)), "'map' must be a map made by train_map\\(\\), train_xyf\\(\\) or train_batch\\(\\)"),
    list(quote(map_patterns(unsupervised, small$x[, 1:50])), "'newdata' must have 100 columns"),
    list(quote(map_patterns(unsupervised, small$x, chunk_rows = 0)), "'chunk_rows' must be one whole number of at least 1 \\(and at most"),
    list(quote(map_patterns(unsupervised, small$x, cluster = 2)), "'cluster' must be NULL or a cluster"),
    list(quote(map_patterns(unsupervised, replace(small$x, c(40, 41), c(NaN, Inf)))), "'newdata' must hold finite values or NA only: row\\(s\\) 9"),
    list(quote(predict(supervised, "a")), "'newdata' must be a numeric matrix"),
    list(quote(map_quality(unsupervised, small$x, groups = letters[1:3])), "'groups' must have one value \\(NA for none\\) per row of 'data' \\(32\\)"),
    list(quote(map_quality(unsupervised, small$x, groups = seq_len(32) / 10)), "'groups' holds numbers \\(32 distinct values\\), but purity needs classes: pass factor\\(groups\\)")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("map_quality gives per-unit figures and leaves rows without a group out of the purity", {
  q <- map_quality(unsupervised, small$x, groups = small$group)
  expect_named(q$units, c("unit", "rows", "mean_similarity", "topographic_error", "purity"))
  expect_identical(q$units$rows, q$counts)
  mapped <- map_patterns(unsupervised, small$x)
  held <- which(q$counts > 0)
  for (u in held) {
    rows <- mapped$unit == u
    expect_equal(q$units$mean_similarity[u], mean(mapped$similarity[rows]), info = u)
    expect_equal(q$units$purity[u], max(table(small$group[rows])) / sum(rows), info = u)
  }
  expect_true(all(is.na(q$units$mean_similarity[-held])))
  grouped <- replace(small$group, c(1, 2, 30), NA)
  partial <- map_quality(unsupervised, small$x, groups = grouped)
  keep <- !is.na(grouped)
  expect_identical(partial$purity, map_quality(unsupervised, small$x[keep, ], groups = grouped[keep])$purity)
  expect_identical(partial$ungrouped, 3L)
  expect_output(print(partial), "purity of units +[0-9.]+ \\(3 rows without a group, NA, left out\\)")
})
