# Which linkage should cluster_units() use by default? Maps of known groups are cut into as many
# groups of units as there are groups of rows, by each linkage, and the rows' groups (their
# unit's group) are compared with the truth.
#   Rscript benchmarks/linkage.R [cores]   (with kelvara installed, e.g. by scripts/main.sh)
# Maps: unsupervised (train_map) and supervised (train_xyf, Y the group) maps of
#   - the example data, four groups of two-peak patterns shifted by up to 6 positions (160 rows),
#     on a 6 x 5 hexagonal grid, window 20;
#   - diffraction-like patterns of six phases of five peaks each, every peak shifted by its own
#     amount of up to 5 positions (40 rows per phase), on an 8 x 6 hexagonal grid, window 11;
#   - the same with 20 rows per phase on a 12 x 10 grid ("sparse"), so that most units hold no
#     row, as on a map made large for its data;
#   - the 40 rows per phase again, each over a broad hump and an offset of its own height
#     ("baseline"), as raw powder patterns come, so that every pair of rows is alike;
# seeds 1 to 8 for the maps (and for the second data). Prints, per linkage and map kind, the mean
# adjusted Rand index with the truth (1: the groups found are the true ones; 0: chance), the
# mean share of rows in the smallest group found (the true share is 0.25 or 0.167), and how
# often a cut left a group of one unit.
suppressPackageStartupMessages(library(kelvara))
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
seeds <- 1:8
methods <- c("ward.D2", "ward.D", "complete", "average", "mcquitty", "single", "median", "centroid")

phase_rows <- function(seed, per_phase = 40, npoints = 200, baseline = FALSE) {
  set.seed(100 + seed)
  at <- seq_len(npoints)
  peaks <- lapply(1:6, function(p) list(at = sample(15:(npoints - 15), 5), height = runif(5, 0.3, 1)))
  rows <- list()
  for (p in 1:6) for (i in seq_len(per_phase)) {
    centres <- peaks[[p]]$at + sample(-5:5, 5, replace = TRUE)
    profile <- vapply(centres, function(m) exp(-0.5 * ((at - m) / 1.5)^2), numeric(npoints))
    rows[[length(rows) + 1L]] <- drop(profile %*% (peaks[[p]]$height * runif(5, 0.85, 1.15))) +
      abs(rnorm(npoints, 0, 0.01))
    if (baseline) {
      rows[[length(rows)]] <- rows[[length(rows)]] + runif(1, 0.5, 1.5) * dnorm(at, npoints / 3, npoints / 4) * 40 +
        runif(1, 0.1, 0.3)
    }
  }
  list(x = do.call(rbind, rows), group = factor(rep(LETTERS[1:6], each = per_phase)))
}

adjusted_rand <- function(a, b) {
  table <- table(a, b)
  pairs <- function(n) sum(n * (n - 1) / 2)
  index <- pairs(table)
  rows <- pairs(rowSums(table))
  columns <- pairs(colSums(table))
  expected <- rows * columns / pairs(sum(table))
  (index - expected) / ((rows + columns) / 2 - expected)
}

run <- function(task) {
  data <- switch(task$data, example = example_patterns(per_group = 40, shift = 6, seed = 1),
                 phases = phase_rows(task$seed), sparse = phase_rows(task$seed, per_phase = 20),
                 baseline = phase_rows(task$seed, baseline = TRUE))
  grid <- switch(task$data, example = map_grid(6, 5, "hexagonal"), phases = map_grid(8, 6, "hexagonal"),
                 sparse = map_grid(12, 10, "hexagonal"), baseline = map_grid(8, 6, "hexagonal"))
  window <- if (task$data == "example") 20 else 11
  set.seed(task$seed)
  map <- if (task$kind == "unsupervised") train_map(data$x, grid, window = window)
         else train_xyf(data$x, data$group, grid, window = window, passes = 60)
  k <- nlevels(data$group)
  won <- !is.na(map$units)
  t(vapply(methods, function(method) {
    units <- cluster_units(map, k = k, method = method)
    rows <- units[map$units[won]]
    c(ari = adjusted_rand(rows, data$group[won]),
      smallest = min(tabulate(rows, nbins = k)) / sum(won),
      single_unit = any(tabulate(units, nbins = k) == 1L))
  }, numeric(3)))
}

tasks <- list()
for (data in c("example", "phases", "sparse", "baseline")) for (kind in c("unsupervised", "supervised")) for (seed in seeds) {
  tasks[[length(tasks) + 1L]] <- list(data = data, kind = kind, seed = seed)
}
results <- parallel::mclapply(tasks, run, mc.cores = cores)

cat(sprintf("%-9s %-13s %s\n", "data", "map", paste(sprintf("%9s", methods), collapse = "")))
for (what in c("ari", "smallest", "single_unit")) {
  cat(switch(what, ari = "adjusted Rand index with the true groups (mean over seeds)\n",
             smallest = "share of rows in the smallest group found (mean over seeds)\n",
             single_unit = "share of cuts with a group of one unit\n"))
  for (data in c("example", "phases", "sparse", "baseline")) for (kind in c("unsupervised", "supervised")) {
    keep <- vapply(tasks, function(t) t$data == data && t$kind == kind, NA)
    values <- Reduce(`+`, lapply(results[keep], function(r) r[, what])) / sum(keep)
    cat(sprintf("%-9s %-13s %s\n", data, kind, paste(sprintf("%9.3f", values), collapse = "")))
  }
  all <- Reduce(`+`, lapply(results, function(r) r[, what])) / length(results)
  cat(sprintf("%-9s %-13s %s\n\n", "all", "", paste(sprintf("%9.3f", all), collapse = "")))
}
