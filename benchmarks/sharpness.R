# How sharp and how well ordered the online maps of each schedule are on the hard patterns of
# benchmarks/hard_patterns.R: six phases in related pairs (or independent), 50 rows of 600
# points per phase, each row shifted as a whole by up to 'shift' positions, 30 % of each phase's
# rows held out; a 6 x 5 hexagonal map, window 20.
#   Rscript benchmarks/sharpness.R <library folder with kelvara installed> [cores] [seeds] [set] [data] [block]
# seeds is an R expression (default 1:5); set is "defaults" (the default schedule against the
# two phases that were the default before, and train_xyf with and without a settling phase),
# "choices" and "more" (the variants the online defaults were first chosen among, on the harder
# data), "tuning" and "tuning2" (the settling and sharpening variants the settling rate was then
# chosen among, on the calibrated data), "frontier" (further phases after the defaults' or in
# their place: shorter settlings, a second sharpening, other sharpening shapes, a phase before the
# sharpening, other first codes and ordering radii), "spread" (the defaults, two settling rates
# beside them and linear first codes, for the seed-to-seed spread) or "before" (the two phases alone, for calibrating the
# data). data is "harder" (the generator's defaults, the
# default), "calibrated" (hard_data_settings in hard_patterns.R) or an R expression giving a list of
# hard_patterns() arguments, e.g. "list(peaks = 14)".
# Each figure is a mean over the seeds (min: the lowest seed): purity and topographic error of
# the training rows (map_quality), and the held-out rows predicted by the majority phase of the
# training rows of their unit (predict with 'property'; a row on a unit without training rows
# counts as wrong), or for the supervised maps from their unit's Y codes. 'time' is the seconds
# per map over the seconds of train_map(phases = 2) on the same data, as the median over the
# first five seeds of a run with one map at a time. With block (a number of seeds), the s = 15
# related means are also shown for each run of that many consecutive seeds, and the standard
# deviation of one seed's figures.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
options(width = 200)
cores <- if (length(args) > 1) as.integer(args[2]) else 1L
seeds <- if (length(args) > 2) eval(parse(text = args[3])) else 1:5
set <- if (length(args) > 3) args[4] else "defaults"
data_name <- if (length(args) > 4) args[5] else "harder"
block <- if (length(args) > 5) as.integer(args[6]) else NA_integer_
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "hard_patterns.R"))
data_setting <- if (data_name %in% names(hard_data_settings)) hard_data_settings[[data_name]] else
  eval(parse(text = data_name))
grid <- map_grid(6, 5, "hexagonal")
window <- 20

online <- function(...) function(x, group) train_map(x, grid, window, ...)
# A supervised map, then one more phase of train_xyf from its codes, the random-number state
# going on: a settling phase after the power schedule.
supervised <- function(...) function(x, group) train_xyf(x, group, grid, window, ...)
passes_of <- function(x, phase) get("default_passes", asNamespace("kelvara"))(phase, nrow(x), nrow(grid$coords))
xyf_settling <- function(radius, rate) function(x, group) {
  map <- train_xyf(x, group, grid, window)
  train_xyf(x, group, grid, window, codes = map$codes, ycodes = map$ycodes, radius = radius,
            rate = rate, passes = passes_of(x, "settling"))
}

baseline <- "train_map, phases = 2 (before)"
scaled_passes <- function(phase, by, ...) function(x, group) {
  passes <- stats::setNames(list(max(1L, round(by * passes_of(x, phase)))), phase)
  train_map(x, grid, window, passes = passes, ...)
}
# The first 'phases' phases of train_map (with its other arguments ...), then each of 'then' as
# one more phase from the codes before, the random-number state going on: after(steps per unit,
# first rate, last rate, radius), passes as train_map gives them (at least 5, at most 100).
after <- function(steps, first, last, radius) list(steps = steps, rate = c(first, last), radius = radius)
passes_for <- function(x, steps) as.integer(min(100, max(5, ceiling(steps * nrow(grid$coords) / nrow(x)))))
phases_then <- function(phases, ..., then = list()) function(x, group) {
  map <- train_map(x, grid, window, phases = phases, ...)
  for (p in then) map <- train_map(x, grid, window, codes = map$codes, phases = 1,
                                   passes = passes_for(x, p$steps), rate = p$rate, radius = p$radius)
  map
}
sharpen <- after(200, 0.3, 0.001, 0.5)
settle <- function(first, steps = 140, last = 0.001) after(steps, first, last, 1.05)
ordering_radius <- max(2, 2 * max(grid$distances) / 3)

schedules <- if (set == "before") list(
  "train_map, phases = 2 (before)" = online(phases = 2)
) else if (set == "spread") list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "defaults (four phases)" = online(),
  "settling rate 0.002-0.001" = online(rate = list(settling = c(0.002, 0.001))),
  "settling rate 0.003-0.001" = online(rate = list(settling = c(0.003, 0.001))),
  "init linear" = online(init = "linear")
) else if (set == "frontier") list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "defaults (four phases)" = online(),
  "phases = 3: no settling" = online(phases = 3),
  "settling 70 steps, 0.005-0.001" = phases_then(3, then = list(settle(0.005, 70))),
  "settling 70 steps, 0.006-0.001" = phases_then(3, then = list(settle(0.006, 70))),
  "settling 35 steps, 0.0075-0.001" = phases_then(3, then = list(settle(0.0075, 35))),
  "settling 35 steps, 0.01-0.001" = phases_then(3, then = list(settle(0.01, 35))),
  "settling 35 steps, 0.015-0.001" = phases_then(3, then = list(settle(0.015, 35))),
  "settling 0.004-0.0005" = phases_then(3, then = list(settle(0.004, 140, 0.0005))),
  "defaults + winner alone 70 steps, 0.005-0.0005" = phases_then(4, then = list(after(70, 0.005, 0.0005, 0.5))),
  "defaults + winner alone 70 steps, 0.01-0.001" = phases_then(4, then = list(after(70, 0.01, 0.001, 0.5))),
  "defaults + sharpening 70 steps, 0.05-0.001 + settling 70" = phases_then(4, then = list(after(70, 0.05, 0.001, 0.5), settle(0.0025, 70))),
  "settling, sharpening 70 steps, 0.02-0.001, settling 70" = phases_then(3, then = list(settle(0.0025), after(70, 0.02, 0.001, 0.5), settle(0.0025, 70))),
  "twice (settling 35, winner alone 35, 0.004-0.002), settling 70" = phases_then(3, then = list(
    settle(0.004, 35, 0.002), after(35, 0.004, 0.002, 0.5), settle(0.004, 35, 0.002), after(35, 0.004, 0.002, 0.5), settle(0.0025, 70))),
  "sharpening in two: 70 steps 0.3-0.02, 140 steps 0.02-0.001" = phases_then(2, then = list(after(70, 0.3, 0.02, 0.5), after(140, 0.02, 0.001, 0.5), settle(0.0025))),
  "sharpening 400 steps" = phases_then(2, then = list(after(400, 0.3, 0.001, 0.5), settle(0.0025))),
  "sharpening 0.4-0.001" = phases_then(2, then = list(after(200, 0.4, 0.001, 0.5), settle(0.0025))),
  "sharpening 400 steps, 0.1-0.001" = phases_then(2, then = list(after(400, 0.1, 0.001, 0.5), settle(0.0025))),
  "before sharpening: radius 1.05, 200 steps, 0.05-0.01" = phases_then(2, then = list(after(200, 0.05, 0.01, 1.05), sharpen, settle(0.0025))),
  "before sharpening: radius 3, 200 steps, 0.05-0.01" = phases_then(2, then = list(after(200, 0.05, 0.01, 3), sharpen, settle(0.0025))),
  "settling radius 2, 0.001-0.0005" = phases_then(3, then = list(after(140, 0.001, 0.0005, 2))),
  "init linear" = online(init = "linear"),
  "ordering radius x 1.5" = online(radius = c(ordering = 1.5 * ordering_radius))
) else if (set == "tuning2") list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "defaults (four phases)" = online(),
  "settling rate 0.0025-0.001" = online(rate = list(settling = c(0.0025, 0.001))),
  "settling rate rising 0.001-0.004" = online(rate = list(settling = c(0.001, 0.004))),
  "settling passes x 2, rate 0.0015-0.0005" = scaled_passes("settling", 2, rate = list(settling = c(0.0015, 0.0005))),
  "convergence passes x 0.75" = scaled_passes("convergence", 0.75),
  "convergence passes x 0.75, settling 0.004-0.001" = scaled_passes("convergence", 0.75, rate = list(settling = c(0.004, 0.001))),
  "settling radius 1.5, rate 0.003-0" = online(radius = c(settling = 1.5), rate = list(settling = c(0.003, 0))),
  "ordering passes x 1.5" = scaled_passes("ordering", 1.5),
  "sharpening passes x 1.5, settling 0.0025-0.001" = scaled_passes("sharpening", 1.5, rate = list(settling = c(0.0025, 0.001)))
) else if (set == "tuning") list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "defaults (four phases)" = online(),
  "settling rate 0.002-0.001" = online(rate = list(settling = c(0.002, 0.001))),
  "settling rate 0.0025-0.001" = online(rate = list(settling = c(0.0025, 0.001))),
  "settling rate 0.002-0" = online(rate = list(settling = c(0.002, 0))),
  "settling rate 0.003-0" = online(rate = list(settling = c(0.003, 0))),
  "settling rate 0.004-0" = online(rate = list(settling = c(0.004, 0))),
  "settling passes / 2" = scaled_passes("settling", 0.5),
  "sharpening passes x 2, rate 0.3-0.0005" = scaled_passes("sharpening", 2, rate = list(sharpening = c(0.3, 0.0005))),
  "sharpening 0.3-0.0003, settling 0.002-0.0005" = online(rate = list(sharpening = c(0.3, 0.0003), settling = c(0.002, 0.0005)))
) else if (set == "more") list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "defaults (four phases)" = online(),
  "settling rate 0.0025-0.001" = online(rate = list(settling = c(0.0025, 0.001))),
  "settling rate 0.002-0.001" = online(rate = list(settling = c(0.002, 0.001))),
  "sharpening passes x 2, settling 0.004-0.001" = function(x, group) train_map(x, grid, window,
    passes = c(sharpening = 2 * passes_of(x, "sharpening")), rate = list(settling = c(0.004, 0.001))),
  "settling radius 1.5" = online(radius = c(settling = 1.5)),
  "settling radius 1.5, rate 0.002-0.001" = online(radius = c(settling = 1.5), rate = list(settling = c(0.002, 0.001))),
  "ordering passes x 2" = function(x, group) train_map(x, grid, window, passes = c(ordering = 2 * passes_of(x, "ordering"))),
  "convergence passes / 2, settling 0.004-0.001" = function(x, group) train_map(x, grid, window,
    passes = c(convergence = ceiling(passes_of(x, "convergence") / 2)), rate = list(settling = c(0.004, 0.001))),
  "sharpening 0.3-0.01, settling 0.004-0.001" = online(rate = list(sharpening = c(0.3, 0.01), settling = c(0.004, 0.001)))
) else if (set == "choices") list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "phases = 3: no settling" = online(phases = 3),
  "defaults (four phases)" = online(),
  "sharpening rate 0.1-0.001" = online(rate = list(sharpening = c(0.1, 0.001))),
  "sharpening rate 0.2-0.001" = online(rate = list(sharpening = c(0.2, 0.001))),
  "sharpening rate 0.5-0.001" = online(rate = list(sharpening = c(0.5, 0.001))),
  "sharpening rate 0.3-0.01" = online(rate = list(sharpening = c(0.3, 0.01))),
  "sharpening passes x 2" = function(x, group) train_map(x, grid, window, passes = c(sharpening = 2 * passes_of(x, "sharpening"))),
  "sharpening passes / 2" = function(x, group) train_map(x, grid, window, passes = c(sharpening = ceiling(passes_of(x, "sharpening") / 2))),
  "settling rate 0.002-0.001" = online(rate = list(settling = c(0.002, 0.001))),
  "settling rate 0.004-0.001" = online(rate = list(settling = c(0.004, 0.001))),
  "settling rate 0.005-0.001" = online(rate = list(settling = c(0.005, 0.001))),
  "settling rate 0.003-0.002" = online(rate = list(settling = c(0.003, 0.002))),
  "settling passes x 2" = function(x, group) train_map(x, grid, window, passes = c(settling = 2 * passes_of(x, "settling"))),
  "settling radius 0.5: the winner alone" = online(radius = c(settling = 0.5)),
  "convergence passes / 2" = function(x, group) train_map(x, grid, window, passes = c(convergence = ceiling(passes_of(x, "convergence") / 2)))
) else list(
  "train_map, phases = 2 (before)" = online(phases = 2),
  "train_map, phases = 3 (no settling)" = online(phases = 3),
  "train_map defaults (four phases)" = online(),
  "train_xyf defaults (one phase)" = supervised(),
  "train_xyf, phases = 2" = supervised(phases = 2),
  "train_xyf + settling, radius 1.05, 0.005-0.001" = xyf_settling(1.05, c(0.005, 0.001)),
  "train_xyf + settling, radius 1.05, 0.02-0.001" = xyf_settling(1.05, c(0.02, 0.001)),
  "train_xyf + settling, radius 3, 0.005-0.001" = xyf_settling(3, c(0.005, 0.001))
)

cases <- data.frame(case = c("s = 15, related", "s = 8, related", "s = 15, independent"),
                    shift = c(15, 8, 15), related = c(TRUE, TRUE, FALSE))
data_of <- function(case, seed) {
  arguments <- c(list(shift = cases$shift[case], related = cases$related[case], seed = seed),
                 data_setting)
  hold_out(do.call(hard_patterns, arguments), 0.3, seed)
}

# Quality, every map of every case and seed, in parallel.
jobs <- expand.grid(seed = seeds, case = seq_len(nrow(cases)), schedule = seq_along(schedules))
results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  d <- data_of(jobs$case[j], jobs$seed[j])
  set.seed(jobs$seed[j])
  map <- schedules[[jobs$schedule[j]]](d$train$x, d$train$group)
  cbind(case = cases$case[jobs$case[j]], schedule = names(schedules)[jobs$schedule[j]],
        seed = jobs$seed[j], map_figures(map, d))
}, mc.cores = cores)
results <- do.call(rbind, results)

# Time, one map at a time, each schedule right after the baseline on the same data.
seconds <- function(f, d) system.time(f(d$train$x, d$train$group))[["elapsed"]]
time_ratios <- do.call(rbind, lapply(utils::head(seeds, 5L), function(seed) {
  d <- data_of(1L, seed)
  vapply(names(schedules), function(s) {
    set.seed(seed); base <- seconds(schedules[[baseline]], d)
    set.seed(seed); seconds(schedules[[s]], d) / base
  }, numeric(1))
}))

keys <- list(case = results$case, schedule = results$schedule)
means <- stats::aggregate(results[c("purity", "held_out", "topo_error")], keys, mean)
worst <- stats::aggregate(results[c("purity", "held_out")], keys, min)
means$min_purity <- worst$purity
means$min_held_out <- worst$held_out
means$time <- apply(time_ratios, 2L, stats::median)[means$schedule]
means <- means[order(match(means$case, cases$case), match(means$schedule, names(schedules))), ]
cat(sprintf("6 x 5 hexagonal map, window %d, 6 phases x 50 rows x 600 points, 30 %% held out; data %s %s; means over seeds %s\n",
            window, data_name, paste(deparse(data_setting), collapse = ""), paste(deparse(seeds), collapse = "")))
print(format(means, digits = 3), row.names = FALSE)
if (!is.na(block)) {
  related <- results[results$case == "s = 15, related", ]
  run <- (match(related$seed, seeds) - 1L) %/% block
  first <- seeds[run * block + 1L]
  last <- seeds[pmin(length(seeds), (run + 1L) * block)]
  by_block <- stats::aggregate(related[c("purity", "held_out", "topo_error")],
                               list(schedule = related$schedule, seeds = sprintf("%d-%d", first, last)), mean)
  cat(sprintf("\ns = 15, related, by runs of %d seeds:\n", block))
  print(format(by_block[order(match(by_block$schedule, names(schedules)), first[match(by_block$seeds, sprintf("%d-%d", first, last))]), ],
               digits = 3), row.names = FALSE)
  spread <- stats::aggregate(related[c("purity", "held_out", "topo_error")], list(schedule = related$schedule), stats::sd)
  cat(sprintf("\ns = 15, related, standard deviation of one seed's figure (a mean of %d seeds: that over sqrt(%d)):\n", block, block))
  print(format(spread[match(names(schedules), spread$schedule), ], digits = 3), row.names = FALSE)
}
