# Batch training on a parallel cluster against online training on one core; the maps' quality
# on the example data; the caller's peak memory. Run by hand (it takes minutes):
#   Rscript benchmarks/batch.R <library> speed [rows points passes]   times, 1 to all cores
#   Rscript benchmarks/batch.R <library> scaling <workers> [rows points passes]  PSOCK, e.g. 1,15
#   Rscript benchmarks/batch.R <library> quality [seeds]              purity, empty units, error
#   Rscript benchmarks/batch.R <library> memory <workers> [rows points] peak memory of the caller
#   Rscript benchmarks/batch.R <library> shards <workers> [rows points]  the same, rows from files
# <library> is the folder kelvara is installed in (build/rlib after scripts/install_package.sh);
# workers 0 trains without a cluster, "none" only makes the data.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
mode <- if (length(args) >= 2L) args[2] else "speed"
number <- function(i, default) if (length(args) >= i) as.numeric(args[i]) else default

# Rows of 'npoints' points in four groups of shifted peaks; per_group rows each.
benchmark_data <- function(nrows, npoints) {
  example_patterns(per_group = ceiling(nrows / 4), npoints = npoints, shift = 10, seed = 1)$x[seq_len(nrows), ]
}

seconds <- function(expr) system.time(expr)[["elapsed"]]

speed <- function(nrows, npoints, passes) {
  x <- benchmark_data(nrows, npoints)
  grid <- map_grid(10, 10)
  cores <- parallel::detectCores()
  cat(sprintf("%d rows of %d points, 10 x 10 map, window 20, %d passes, %d cores\n",
              nrows, npoints, passes, cores))
  set.seed(1)
  online <- seconds(train_map(x, grid, 20, passes = passes, phases = 1))   # as many passes as batch
  set.seed(1)
  serial_time <- seconds(serial <- train_batch(x, grid, 20, passes = passes))
  rows <- list(data.frame(trainer = "online (train_map)", cluster = "none", workers = 1L, seconds = online),
               data.frame(trainer = "batch", cluster = "none", workers = 1L, seconds = serial_time))
  for (type in c("PSOCK", if (.Platform$OS.type == "unix") "FORK")) {
    for (nworkers in unique(c(if (type == "PSOCK") c(1L, 2L, 4L, 8L), cores))) {
      cluster <- parallel::makeCluster(nworkers, type = type)
      set.seed(1)
      took <- seconds(map <- train_batch(x, grid, 20, passes = passes, cluster = cluster))
      parallel::stopCluster(cluster)
      if (!identical(map, serial)) stop(sprintf("the map on %d %s workers differs from the serial one", nworkers, type))
      rows[[length(rows) + 1L]] <- data.frame(trainer = "batch", cluster = type, workers = nworkers, seconds = took)
    }
  }
  table <- do.call(rbind, rows)
  one_worker <- table$seconds[table$cluster == "PSOCK" & table$workers == 1L]
  table$vs_batch_one_worker <- round(one_worker / table$seconds, 2)
  table$vs_online <- round(online / table$seconds, 2)
  table$seconds <- round(table$seconds, 2)
  print(table, row.names = FALSE)
  cat("every batch map is identical to the serial one\n")
}

# A worker's part of the rows, kept for part_winners; both functions travel without this
# script's data (a closure sends its enclosing frames along).
keep_part <- function(part) {
  assign("kept", list(by_row = as.double(t(part)), norms = wcc_norms(part, 20)), globalenv())
  NULL
}
part_winners <- function(codes, code_norms, weights) {
  length(kelvara:::c_assign_by_row(kept$by_row, kept$norms, as.double(t(codes)), code_norms, nrow(codes),
                                   weights, 20L, ncol(codes))$unit)
}

# The batch trainer alone on PSOCK clusters of the given sizes, each map checked against the
# first, and right after each run what the machine gives at that moment: the passes' winner
# searches alone (the library's assignment of each worker's part of the rows, kept there), on a
# cluster of the same size. Times are against the first size's.
scaling <- function(sizes, nrows, npoints, passes) {
  x <- benchmark_data(nrows, npoints)
  grid <- map_grid(10, 10)
  cat(sprintf("%d rows of %d points, 10 x 10 map, window 20, %d passes; PSOCK workers %s\n",
              nrows, npoints, passes, paste(sizes, collapse = ", ")))
  weights <- lag_weights(20)
  codes <- x[seq_len(100), ]
  code_norms <- wcc_norms(codes, 20)
  rows <- list()
  first <- NULL
  for (nworkers in sizes) {
    cluster <- parallel::makeCluster(nworkers)
    set.seed(1)
    took <- seconds(map <- train_batch(x, grid, 20, passes = passes, cluster = cluster))
    if (is.null(first)) first <- map
    if (!identical(map, first)) stop(sprintf("the map on %d workers differs from the first", nworkers))
    parallel::clusterCall(cluster, function(lib) suppressPackageStartupMessages(library(kelvara, lib.loc = lib)), args[1])
    parts <- lapply(parallel::splitIndices(nrows, nworkers), function(rows) x[rows, , drop = FALSE])
    parallel::clusterApply(cluster, parts, keep_part)
    rm(parts)
    searches <- seconds(for (pass in seq_len(passes + 1L)) {
      parallel::clusterCall(cluster, part_winners, codes, code_norms, weights)
    })
    parallel::stopCluster(cluster)
    rows[[length(rows) + 1L]] <- data.frame(workers = nworkers, seconds = took, searches_alone = searches)
  }
  table <- do.call(rbind, rows)
  table$trainer_vs_first <- round(table$seconds[1L] / table$seconds, 2)
  table$searches_vs_first <- round(table$searches_alone[1L] / table$searches_alone, 2)
  table$seconds <- round(table$seconds, 2)
  table$searches_alone <- round(table$searches_alone, 2)
  print(table, row.names = FALSE)
  cat("every map is identical to the first; searches_alone: the passes' winner searches (and the final one) without the trainer\n")
}

quality <- function(nseeds) {
  grid <- map_grid(5, 4, "hexagonal")
  figures <- function(map, patterns) {
    q <- map_quality(map, patterns$x, patterns$group)
    c(purity = q$purity, empty_units = q$empty_units, topographic_error = q$topographic_error,
      mean_similarity = q$mean_similarity)
  }
  online <- batch <- NULL
  for (seed in seq_len(nseeds)) {
    patterns <- example_patterns(per_group = 40, seed = seed)
    set.seed(100 + seed)
    online <- rbind(online, figures(train_map(patterns$x, grid, 20), patterns))
    set.seed(100 + seed)
    batch <- rbind(batch, figures(train_batch(patterns$x, grid, 20), patterns))
  }
  cat(sprintf("example_patterns(per_group = 40), 5 x 4 hexagonal map, window 20, means over %d seeds\n", nseeds))
  table <- rbind(`online (train_map defaults)` = colMeans(online),
                 `batch (train_batch defaults)` = colMeans(batch))
  table <- rbind(table, `batch - online` = table[2, ] - table[1, ])
  print(round(table, 4))
}

# The same kind of rows, made a thousand at a time into the matrix, so that making them does not
# set the process's peak.
memory_data <- function(nrows, npoints) {
  x <- matrix(0, nrows, npoints)
  for (first in seq(1, nrows, by = 1000)) {
    rows <- first:min(nrows, first + 999)
    x[rows, ] <- example_patterns(per_group = 250, npoints = npoints, shift = 10, seed = first)$x[seq_along(rows), ]
  }
  x
}

memory <- function(workers, nrows, npoints) {
  x <- memory_data(nrows, npoints)
  gc(reset = TRUE)
  if (workers != "none") {
    nworkers <- as.integer(workers)
    cluster <- if (nworkers > 0L) parallel::makeCluster(nworkers) else NULL
    set.seed(1)
    map <- train_batch(x, map_grid(10, 10), 20, passes = 10, cluster = cluster)
    if (!is.null(cluster)) parallel::stopCluster(cluster)
  }
  used <- gc()
  status <- readLines("/proc/self/status")
  cat(sprintf("workers %s: data %.0f MB; R heap peak %.0f MB; process peak (VmHWM) %s\n", workers,
              object.size(x) / 2^20, sum(used[, ncol(used)]),
              trimws(sub("VmHWM:", "", grep("^VmHWM", status, value = TRUE)))))
}

# The caller's peak memory when the workers load the rows from shards in files (one per worker),
# against the same run with the rows sent from the caller.
shards <- function(nworkers, nrows, npoints) {
  x <- memory_data(nrows, npoints)
  files <- file.path(tempdir(), sprintf("shard%d.rds", seq_len(nworkers)))
  parts <- parallel::splitIndices(nrows, nworkers)
  for (k in seq_len(nworkers)) saveRDS(x[parts[[k]], , drop = FALSE], files[k], compress = FALSE)
  data_mb <- as.numeric(object.size(x)) / 2^20
  cluster <- parallel::makeCluster(nworkers)
  peak_of <- function(data) {
    invisible(gc(reset = TRUE))
    before <- sum(gc()[, 2L])
    set.seed(1)
    map <- train_batch(data, map_grid(10, 10), 20, passes = 3, cluster = cluster)
    used <- gc()
    list(map = map, peak = sum(used[, ncol(used)]) - before)
  }
  sent <- peak_of(x)
  rm(x)
  loaded <- peak_of(files)
  parallel::stopCluster(cluster)
  unlink(files)
  if (!identical(sent$map, loaded$map)) stop("the map from the shards differs from the map of the sent rows")
  cat(sprintf("%d workers, data %.0f MB; R heap peak above the heap before the call: rows sent %.1f MB (%.2f x data), shards %.1f MB (%.3f x data); maps identical\n",
              nworkers, data_mb, sent$peak, sent$peak / data_mb, loaded$peak, loaded$peak / data_mb))
}

switch(mode,
       speed = speed(number(3, 20000), number(4, 1000), number(5, 10)),
       scaling = scaling(as.integer(strsplit(args[3], ",")[[1]]), number(4, 20000), number(5, 1000),
                         number(6, 10)),
       quality = quality(number(3, 24)),
       shards = shards(as.integer(args[3]), number(4, 20000), number(5, 1000)),
       memory = memory(if (length(args) >= 3L) args[3] else "0", number(4, 20000), number(5, 1000)),
       stop("mode must be speed, quality or memory"))
