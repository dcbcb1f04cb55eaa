# How sharp and how well ordered the maps of each training schedule are, online and batch, on
# the diffraction-like patterns of benchmarks/diffraction.R with whole-pattern shifts of up to 8
# and up to 15 positions: six phases in three related pairs, 35 training rows per phase (210
# rows) and as many held out, a 6 x 5 hexagonal map, window 20.
#   Rscript benchmarks/schedules.R [cores] [seeds] [each]   (kelvara installed; seeds default 1:12)
# With "each", every peak of a pattern moves by its own shift instead (harder: the shifts change
# the peaks' spacing).
# Each figure is a mean over the seeds: purity and topographic error of the training rows
# (map_quality), and the held-out rows predicted by the majority class of the training rows of
# their unit (predict with 'property'; a row on a unit without training rows counts as wrong),
# or for the supervised maps from their unit's Y codes.
suppressPackageStartupMessages(library(kelvara))
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
seeds <- if (length(args) > 1) eval(parse(text = args[2])) else 1:12
each_peak <- length(args) > 2 && args[3] == "each"
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "diffraction.R"))
source(file.path(here, "hard_patterns.R"))   # map_figures
grid <- map_grid(6, 5, "hexagonal")
window <- 20
largest <- max(grid$distances)

# An online schedule that ends with more phases, each one train_map call of one phase from the
# codes before: the same as those phases in one run, the random-number state going on.
# Two phases unless 'first' says otherwise: the schedules measured here came before the
# sharpening and settling phases (benchmarks/sharpness.R).
online_then <- function(first, more) function(x, group) {
  first <- utils::modifyList(list(phases = 2), first)
  map <- do.call(train_map, c(list(x, grid, window), first))
  for (phase in more) map <- do.call(train_map, c(list(x, grid, window, phases = 1, codes = map$codes), phase))
  map
}
online <- function(...) online_then(list(...), list())
batch <- function(...) function(x, group) train_batch(x, grid, window, ...)
# Supervised maps, Y the phase: held-out rows predicted from their unit's Y codes.
supervised_batch <- function(...) function(x, group) train_batch(x, grid, window, y = group, ...)
supervised_online <- function(...) function(x, group) train_xyf(x, group, grid, window, ...)

# The batch rule before this one, for comparison: the threshold falling to 0 at the last pass.
to_zero <- function(passes, radius) {
  if (passes == 1L) return(0)
  radius * (passes - seq_len(passes)) / (passes - 1)
}
batch_with_schedule <- function(rule, ...) function(x, group) {
  kept <- get("batch_schedule", asNamespace("kelvara"))
  assignInNamespace("batch_schedule", rule, "kelvara")
  on.exit(assignInNamespace("batch_schedule", kept, "kelvara"))
  train_batch(x, grid, window, ...)
}
batch_to_zero <- function(...) {
  batch_with_schedule(function(passes, radius, supervised = FALSE) data.frame(threshold = to_zero(passes, radius), neighbour = 1), ...)
}
# The rule before the present one: the threshold falling to 1.05 over every pass, inverse weights.
batch_to_convergence <- function(...) {
  batch_with_schedule(function(passes, radius, supervised = FALSE)
    data.frame(threshold = get("batch_thresholds", asNamespace("kelvara"))(passes, radius), neighbour = 1), ...)
}
winner_alone <- function(passes, rate) list(list(radius = 0.5, passes = passes, rate = rate))

schedules <- list(
  "online, single phase" = online(phases = 1),
  "online, two phases, convergence rate 0.05-0.01" = online(rate = list(convergence = c(0.05, 0.01))),
  "online, two phases (default: convergence 0.1-0.001)" = online(),
  "online, convergence rate 0.2-0.001" = online(rate = list(convergence = c(0.2, 0.001))),
  "online, ordering passes 100" = online(passes = c(ordering = 100)),
  "online, + winner alone, 10 passes 0.01-0.001" = online_then(list(), winner_alone(10, c(0.01, 0.001))),
  "online, + winner alone, 30 passes 0.05-0.001" = online_then(list(), winner_alone(30, c(0.05, 0.001))),
  "batch, 20 passes, threshold to 0" = batch_to_zero(passes = 20),
  "batch, 20 passes, threshold to 1.05" = batch_to_convergence(passes = 20),
  "batch, 30 passes, threshold to 1.05" = batch_to_convergence(),
  "batch, 50 passes, threshold to 1.05" = batch_to_convergence(passes = 50),
  "batch, 20 passes (default rule)" = batch(passes = 20),
  "batch, 30 passes (default)" = batch(),
  "batch, 30 passes, radius the largest distance" = batch(radius = largest),
  "supervised online (train_xyf, two phases)" = supervised_online(phases = 2),
  "supervised batch (train_batch with y)" = supervised_batch())

jobs <- expand.grid(seed = seeds, shift = c(8, 15), schedule = seq_along(schedules))
results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  d <- data_set(jobs$seed[j], each_peak, 35, jobs$shift[j])
  set.seed(jobs$seed[j])
  map <- schedules[[jobs$schedule[j]]](d$train$x, d$train$group)
  cbind(shift = jobs$shift[j], schedule = names(schedules)[jobs$schedule[j]], seed = jobs$seed[j],
        map_figures(map, d))
}, mc.cores = cores)
results <- do.call(rbind, results)
means <- stats::aggregate(cbind(purity, held_out, topo_error, empty_units) ~ shift + schedule,
                          data = results, FUN = mean)
worst <- stats::aggregate(cbind(purity, held_out) ~ shift + schedule, data = results, FUN = min)
means$min_purity <- worst$purity
means$min_held_out <- worst$held_out
means <- means[order(means$shift, match(means$schedule, names(schedules))), ]
cat(sprintf("6 x 5 hexagonal map, window %d, %s shifts; means over seeds %s\n", window,
            if (each_peak) "each-peak" else "whole-pattern", paste(range(seeds), collapse = "-")))
print(format(means, digits = 3), row.names = FALSE)
