# Random first codes against the linear start (init = "linear"), on the package's example data.
#   Rscript benchmarks/init.R [cores]   (with kelvara installed, e.g. by scripts/main.sh)
# Four groups of two-peak patterns, shifted by up to 6 positions (160 rows), on a 6 x 5 and an
# 8 x 6 hexagonal grid, window 20, seeds 1 to 8. Prints three tables:
#   1. after a default two-phase training: topographic error and mean similarity (mean over seeds);
#   2. after one phase of n passes: the topographic error, and the first n at which it is below
#      0.05 (passes to order);
#   3. orientation: the mean grid distance between where a group's rows lie on the maps of two
#      seeds (their mean unit position), over every pair of seeds; 0 when every seed lays the
#      groups out in the same places.
suppressPackageStartupMessages(library(kelvara))
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
seeds <- 1:8
window <- 20
patterns <- example_patterns(per_group = 40, shift = 6, seed = 1)
x <- patterns$x
grids <- list(`6x5` = map_grid(6, 5, "hexagonal"), `8x6` = map_grid(8, 6, "hexagonal"))
inits <- c("random", "linear")

run <- function(task) {
  set.seed(task$seed)
  map <- train_map(x, grids[[task$grid]], window = window, init = task$init, passes = task$passes,
                   phases = task$phases)
  q <- map_quality(map, x)
  coords <- map$grid$coords[map$units, , drop = FALSE]
  centres <- rowsum(coords, patterns$group) / as.vector(table(patterns$group))
  c(task, topographic_error = q$topographic_error, similarity = q$mean_similarity,
    list(centres = centres))
}

tasks <- list()
for (g in names(grids)) for (init in inits) for (seed in seeds) {
  tasks[[length(tasks) + 1L]] <- list(grid = g, init = init, seed = seed, passes = NULL, phases = 2)
  for (n in c(2, 5, 10, 20, 40)) {
    tasks[[length(tasks) + 1L]] <- list(grid = g, init = init, seed = seed, passes = n, phases = 1)
  }
}
results <- parallel::mclapply(tasks, run, mc.cores = cores)

field <- function(name, keep) vapply(results[keep], function(r) r[[name]], numeric(1))
cat("1. Default two-phase training (mean over seeds 1-8)\n")
cat(sprintf("%-5s %-7s %18s %16s\n", "grid", "init", "topographic error", "mean similarity"))
for (g in names(grids)) for (init in inits) {
  keep <- vapply(results, function(r) r$grid == g && r$init == init && r$phases == 2, NA)
  cat(sprintf("%-5s %-7s %18.4f %16.4f\n", g, init, mean(field("topographic_error", keep)),
              mean(field("similarity", keep))))
}
cat("\n2. Topographic error after one phase of n passes (mean over seeds 1-8)\n")
lengths <- c(2, 5, 10, 20, 40)
cat(sprintf("%-5s %-7s %s %16s\n", "grid", "init", paste(sprintf("%7s", paste0("n=", lengths)), collapse = ""),
            "passes to order"))
for (g in names(grids)) for (init in inits) {
  te <- vapply(lengths, function(n) {
    keep <- vapply(results, function(r) r$grid == g && r$init == init && r$phases == 1 &&
                     identical(r$passes, n), NA)
    mean(field("topographic_error", keep))
  }, numeric(1))
  first <- lengths[te < 0.05][1L]
  cat(sprintf("%-5s %-7s %s %16s\n", g, init, paste(sprintf("%7.3f", te), collapse = ""),
              if (is.na(first)) "> 40" else format(first)))
}
cat("\n3. Orientation: mean distance between a group's place on the maps of two seeds (grid units)\n")
cat(sprintf("%-5s %-7s %10s\n", "grid", "init", "distance"))
for (g in names(grids)) for (init in inits) {
  keep <- which(vapply(results, function(r) r$grid == g && r$init == init && r$phases == 2, NA))
  pairs <- utils::combn(keep, 2L)
  apart <- apply(pairs, 2L, function(p) {
    a <- results[[p[1L]]]$centres
    b <- results[[p[2L]]]$centres
    mean(sqrt(rowSums((a - b)^2)))
  })
  cat(sprintf("%-5s %-7s %10.2f\n", g, init, mean(apart)))
}
