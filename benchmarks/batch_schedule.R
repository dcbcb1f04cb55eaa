# How sharp and how well ordered batch maps are under candidate schedules, on the hard patterns of
# benchmarks/hard_patterns.R: six phases in three related pairs (the second member of a pair moves
# half of its partner's peaks by 4-12 positions), whole-pattern shifts of up to 8 and up to 15
# positions, 600 points, 70 rows per phase of which 35 are held out, a 6 x 5 hexagonal map,
# window 20. Beside them the online trainers (train_map, train_xyf) on the same rows.
#   Rscript benchmarks/batch_schedule.R <library> [cores] [seeds]     (seeds default 1:8)
# A schedule "to t, last k alone" lets the threshold fall linearly from the radius to t over the
# first passes - k passes, then runs k passes at threshold 0, in which every unit follows the
# rows it wins alone. Figures are means over the seeds (the data's seed, also the training seed):
# purity and topographic error of the training rows (map_quality), and the held-out rows
# predicted by the majority class of their unit's training rows, or for supervised maps from the
# unit's Y codes.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
options(width = 200)
cores <- if (length(args) > 1) as.integer(args[2]) else 1L
seeds <- if (length(args) > 2) eval(parse(text = args[3])) else 1:8
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "hard_patterns.R"))
grid <- map_grid(6, 5, "hexagonal")
window <- 20

figures <- function(map, d) {
  q <- map_quality(map, d$train$x, groups = d$train$group)
  predicted <- if (inherits(map, "kelvara_xyf")) predict(map, d$test$x, type = "response")
               else predict(map, d$test$x, property = d$train$group, type = "response")
  data.frame(purity = q$purity, held_out = mean(!is.na(predicted) & predicted == d$test$group),
             topo_error = q$topographic_error, empty_units = q$empty_units)
}

# A candidate schedule: the threshold falling linearly from the radius to 'end' over passes -
# final, then 'final' passes at threshold 'reach' in which the units other than the winner take
# 'neighbour' times their weight (reach 0: every unit follows the rows it wins alone).
falling_then <- function(end, final = 0, reach = 0, neighbour = 1) function(passes, radius, supervised = FALSE) {
  falling <- passes - final
  last <- min(radius, end)
  head <- if (falling == 1L) last else last + (radius - last) * (falling - seq_len(falling)) / (falling - 1)
  data.frame(threshold = c(head, rep(reach, final)), neighbour = rep(c(1, neighbour), c(falling, final)))
}

with_thresholds <- function(rule, train) function(x, group) {
  if (is.null(rule)) return(train(x, group))
  kept <- get("batch_schedule", asNamespace("kelvara"))
  assignInNamespace("batch_schedule", rule, "kelvara")
  on.exit(assignInNamespace("batch_schedule", kept, "kelvara"))
  train(x, group)
}
batch <- function(rule = NULL, ...) with_thresholds(rule, function(x, group) train_batch(x, grid, window, ...))
supervised_batch <- function(rule = NULL, ...) with_thresholds(rule, function(x, group) train_batch(x, grid, window, y = group, ...))

schedules <- list(
  "online (train_map defaults)" = function(x, group) train_map(x, grid, window),
  "batch, to 0" = batch(falling_then(0)),
  "batch, to 1.05" = batch(falling_then(1.05)),
  "batch (train_batch defaults)" = batch(),
  "batch, to 1.05, last 5 alone" = batch(falling_then_alone(1.05, 5)),
  "batch, to 1.05, last 5 neighbours x 0.2" = batch(falling_then(1.05, 5, 1.05, 0.2)),
  "batch, last 10 fading to 0.05" = batch(falling_then_fading(10, 0.05)),
  "batch, last 10 fading to 0.01" = batch(falling_then_fading(10, 0.01)),
  "batch, last 5 fading to 0.05" = batch(falling_then_fading(5, 0.05)),
  "supervised online (train_xyf defaults)" = function(x, group) train_xyf(x, group, grid, window),
  "supervised batch (train_batch defaults)" = supervised_batch(),
  "supervised batch, to 1.05, last 5 alone" = supervised_batch(falling_then_alone(1.05, 5)),
  "supervised batch, last 10 fading to 0.05" = supervised_batch(falling_then_fading(10, 0.05)),
  "supervised batch, last 15 fading to 0.02" = supervised_batch(falling_then_fading(15, 0.02)))

jobs <- expand.grid(seed = seeds, shift = c(8, 15), schedule = seq_along(schedules))
results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  d <- hold_out(hard_patterns(6, 70, 600, jobs$shift[j], related = TRUE, seed = jobs$seed[j]), 0.5, jobs$seed[j])
  set.seed(jobs$seed[j])
  took <- system.time(map <- schedules[[jobs$schedule[j]]](d$train$x, d$train$group))[["elapsed"]]
  cbind(shift = jobs$shift[j], schedule = names(schedules)[jobs$schedule[j]], seed = jobs$seed[j],
        figures(map, d), seconds = took)
}, mc.cores = cores)
results <- do.call(rbind, results)
means <- stats::aggregate(cbind(purity, held_out, topo_error, empty_units, seconds) ~ shift + schedule,
                          data = results, FUN = mean)
means <- means[order(means$shift, match(means$schedule, names(schedules))), ]
cat(sprintf("hard_patterns(6, 70, 600, shift, related = TRUE), 35 rows per phase held out; 6 x 5 hexagonal map, window %d; means over seeds %s\n",
            window, paste(range(seeds), collapse = "-")))
print(format(means, digits = 3), row.names = FALSE)
