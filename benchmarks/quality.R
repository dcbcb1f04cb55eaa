# Map quality of single-phase against two-phase training, on generated diffraction-like patterns.
#   Rscript benchmarks/quality.R [cores] [seeds]   (with kelvara installed, e.g. by scripts/main.sh)
# 'seeds' is a range such as 17:32 (default 1:8), for checking a choice on other data.
# The patterns (benchmarks/diffraction.R): six phases in three related pairs, each peak shifted
# by up to 8 positions on its own, or the whole pattern by one shift. 35 training patterns per phase (210
# rows) train a 6 x 5 hexagonal map, a unit per seven rows, and 56 per phase (336 rows) an 8 x 6
# one at the same rows per unit; as many more per phase are held out for the supervised maps.
# Every figure is the mean over eight seeds. Prints the tables that the README shows under
# "Training in two phases".
suppressPackageStartupMessages(library(kelvara))
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
seeds <- if (length(args) > 1) eval(parse(text = args[2])) else 1:8
# the generator of the patterns, beside this script
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])), "diffraction.R"))
# First codes spread over the rows: each next one a row drawn with weight (1 - its best
# similarity to the rows drawn so far)^2.
spread_rows <- function(x, ncodes, window) {
  chosen <- sample.int(nrow(x), 1L)
  best <- drop(wcc(x, x[chosen, , drop = FALSE], window = window))
  for (k in seq_len(ncodes - 1L)) {
    weight <- pmax(0, 1 - best)^2
    weight[chosen] <- 0
    chosen <- c(chosen, sample.int(nrow(x), 1L, prob = weight))
    best <- pmax(best, drop(wcc(x, x[chosen[k + 1L], , drop = FALSE], window = window)))
  }
  chosen
}

# One run: a map and a supervised map trained with the same settings from the same seed, both
# in two phases (the ordering and convergence phases these figures chose) unless the settings
# say otherwise.
measure <- function(d, grid, window, settings, seed) {
  spread <- isTRUE(settings$spread)
  settings$spread <- NULL
  if (is.null(settings$phases)) settings$phases <- 2
  set.seed(seed)
  first <- if (spread) spread_rows(d$train$x, nrow(grid$coords), window)
  codes <- if (spread) list(codes = d$train$x[first, ])
  map <- do.call(train_map, c(list(d$train$x, grid, window = window), settings, codes))
  q <- map_quality(map, d$train$x, groups = d$train$group)
  set.seed(seed)
  if (spread) codes$ycodes <- outer(as.integer(d$train$group[first]), seq_len(nlevels(d$train$group)), "==") + 0
  xyf <- do.call(train_xyf, c(list(d$train$x, d$train$group, grid, window = window), settings, codes))
  predicted <- predict(xyf, d$test$x, type = "response")
  qs <- map_quality(xyf, d$train$x, groups = d$train$group)
  data.frame(empty_units = q$empty_units, purity = q$purity, topographic_error = q$topographic_error,
             passes = sum(map$training$passes), xyf_empty_units = qs$empty_units,
             xyf_topographic_error = qs$topographic_error,
             held_out_correct = mean(!is.na(predicted) & predicted == d$test$group))
}

run <- function(label, runs) {
  jobs <- expand.grid(seed = seeds, run = seq_along(runs))
  results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    r <- runs[[jobs$run[j]]]
    d <- data_set(jobs$seed[j], r$data == "each peak", grids[[r$grid]]$per_phase)
    cbind(r[c("grid", "data", "window", "training")],
          measure(d, grids[[r$grid]]$grid, r$window, r$settings, jobs$seed[j]))
  }, mc.cores = cores)
  results <- do.call(rbind, results)
  means <- stats::aggregate(cbind(empty_units, purity, topographic_error, passes, xyf_empty_units,
                                  xyf_topographic_error, held_out_correct) ~
                              grid + data + window + training, data = results, FUN = mean)
  means <- means[order(means$grid, means$data, -means$window,
                       match(means$training, sapply(runs, `[[`, "training"))), ]
  cat("\n", label, "\n", sep = "")
  names(means) <- sub("topographic_error", "topo_error", names(means))
  print(format(means, digits = 3), row.names = FALSE)
}

kinds <- c("each peak", "whole pattern")
single <- list(phases = 1)
two <- list(phases = 2)
main <- list()
for (grid in names(grids)) for (data in kinds) for (window in if (grid == "6x5") c(20, 1) else 20) {
  main[[length(main) + 1L]] <- list(grid = grid, data = data, window = window, training = "single phase", settings = single)
  main[[length(main) + 1L]] <- list(grid = grid, data = data, window = window, training = "two phases", settings = two)
}
run("Defaults: one phase against two (peaks shifted each on its own, or the whole pattern)", main)

# The choices behind the defaults, on the 6 x 5 map at window 20.
largest <- max(grids$`6x5`$grid$distances)
choices <- list(
  "defaults" = list(),
  "ordering radius: half the largest distance" = list(radius = largest / 2),
  "ordering radius: the largest distance" = list(radius = largest),
  "ordering radius 2: two rings throughout" = list(radius = 2),
  "ordering rate 0.5 to 0.05" = list(rate = list(c(0.5, 0.05))),
  "ordering passes 100" = list(passes = 100),
  "convergence radius 0.5: the winner alone" = list(radius = c(convergence = 0.5)),
  "convergence radius 1.5" = list(radius = c(convergence = 1.5)),
  "convergence rate 0.02 to 0.001" = list(rate = list(convergence = c(0.02, 0.001))),
  "convergence rate 0.1 to 0.01" = list(rate = list(convergence = c(0.1, 0.01))),
  "passes 10 + 30" = list(passes = c(10, 30)),
  "passes 100 + 300" = list(passes = c(100, 300)),
  "first codes spread over the rows" = list(spread = TRUE),
  "one phase, radius 1.05: nearest neighbours only" = list(phases = 1, radius = 1.05, passes = 129),
  "one phase, radius 0.5: the winner alone" = list(phases = 1, radius = 0.5, passes = 129))
choice_runs <- list()
for (data in kinds) for (name in names(choices)) {
  choice_runs[[length(choice_runs) + 1L]] <- list(grid = "6x5", data = data, window = 20, training = name,
                                                  settings = choices[[name]])
}
run("Choices behind the defaults (6 x 5 map, window 20)", choice_runs)

# Where the empty units of the two-phase maps lie: how many border units that hold rows of two
# or more phases, and how close their codes come to any row, against the rows' own winners.
empty_units_of <- function(seed) {
  g <- grids$`6x5`$grid
  d <- data_set(seed, FALSE, grids$`6x5`$per_phase)
  set.seed(seed)
  map <- train_map(d$train$x, g, window = 20, phases = 2)
  empty <- setdiff(seq_len(nrow(g$coords)), map$units)
  neighbours <- abs(g$distances - 1) < 1e-9
  between <- vapply(empty, function(u) length(unique(d$train$group[map$units %in% which(neighbours[u, ])])) >= 2, NA)
  best <- apply(wcc(map$codes[empty, , drop = FALSE], d$train$x, window = 20), 1, max)
  c(empty = length(empty), between_phases = sum(between), empty_code_best = mean(best),
    rows_to_winners = mean(map$similarity))
}
cat("\nEmpty units of the two-phase 6 x 5 maps, whole-pattern data, window 20 (sums; similarities: means over seeds)\n")
empty <- do.call(rbind, parallel::mclapply(seeds, empty_units_of, mc.cores = cores))
print(c(colSums(empty[, 1:2]), colMeans(empty[, 3:4])), digits = 3)
