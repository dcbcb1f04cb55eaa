# How sharp and how well ordered batch maps are under candidate schedules, on the hard patterns of
# benchmarks/hard_patterns.R: six phases in three related pairs (the second member of a pair moves
# half of its partner's peaks by 4-12 positions), whole-pattern shifts of up to 8 and up to 15
# positions, 600 points, 70 rows per phase of which 35 are held out, a 6 x 5 hexagonal map,
# window 20. Beside them the online trainers (train_map, train_xyf) on the same rows.
#   Rscript benchmarks/batch_schedule.R <library> [cores] [seeds] [default|calibrated] [pattern]
# (seeds default 1:8; 'pattern' a regular expression: only the candidates whose names match it
# run, besides the two reference schedules and the online trainer). Each candidate schedule
# replaces batch_schedule for its runs (staged, below), and may set its own first codes, radius
# and neighbourhood weight (candidate, below). Figures are means over the seeds (the data's seed, also the training seed):
# purity and topographic error of the training rows (map_quality), and the held-out rows
# predicted by the majority class of their unit's training rows, or for supervised maps from the
# unit's Y codes; seconds per map, and their ratio to the default batch schedule's.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
options(width = 200)
cores <- if (length(args) > 1) as.integer(args[2]) else 1L
seeds <- if (length(args) > 2) eval(parse(text = args[3])) else 1:8
# the data: "default" (hard_patterns' defaults) or "calibrated" (40 broader peaks, the setting
# under which the online trainer's old defaults give the figures of a month ago)
setting <- if (length(args) > 3) args[4] else "default"
pattern <- if (length(args) > 4) args[5] else ""
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "hard_patterns.R"))
data_setting <- switch(setting, default = hard_data_settings$harder,
                       calibrated = hard_data_settings$calibrated,
                       stop("the data setting must be \"default\" or \"calibrated\""))
grid <- map_grid(6, 5, "hexagonal")
window <- 20

# A candidate schedule, in stages run one after another: fall(n, to) lets the threshold fall
# linearly from the radius to 'to' over n passes (neighbours at full weight); alone(n) runs n
# passes at threshold 0, in which every unit follows the rows it wins alone; near(n, s) runs n
# passes at threshold 1.05 with the nearest neighbours' weight times s (falling geometrically
# from s[1] to s[2] when two are given). cycles(f, a, s, k, last, first) is fall(f), then k
# rounds of alone(a) and near(1, s), the first round's alone stage 'first' passes long and the
# last round's near pass at 'last'.
fall <- function(n, to = 1.05, power = 1) list(n = n, from = NA, to = to, neighbour = c(1, 1), power = power)
alone <- function(n) list(n = n, from = 0, to = 0, neighbour = c(0, 0))
near <- function(n, s) list(n = n, from = 1.05, to = 1.05, neighbour = rep_len(s, 2))
staged <- function(...) {
  stages <- list(...)
  function(passes, radius, supervised = FALSE) {
    do.call(rbind, lapply(stages, function(stage) {
      along <- if (stage$n == 1L) 1 else (seq_len(stage$n) - 1) / (stage$n - 1)
      from <- if (is.na(stage$from)) radius else stage$from
      s <- stage$neighbour
      # power > 1: the threshold falls fast at first and lingers near its end
      fallen <- if (is.null(stage$power)) along else 1 - (1 - along)^stage$power
      data.frame(threshold = from + (min(radius, stage$to) - from) * fallen,
                 neighbour = if (s[1] == s[2] || s[2] == 0) s[1] + (s[2] - s[1]) * along else s[1] * (s[2] / s[1])^along)
    }))
  }
}
cycles <- function(f, a, s, k, last = s, first = a, power = 1) {
  rounds <- unlist(lapply(seq_len(k), function(i) list(alone(if (i == 1L) first else a), near(1, if (i == k) last else s))),
                   recursive = FALSE)
  do.call(staged, c(list(fall(f, power = power)), rounds))
}
passes_of <- function(rule) if (is.null(rule)) 30L else nrow(rule(30L, 4))

# The neighbourhood weight of a pass as a function of the grid distances, the pass's threshold and
# its neighbour share; NULL keeps train_batch's. gaussian(c): exp(-d^2 / (2 r^2)) with r the
# threshold / c, cut off at the threshold (so c is the cut-off in radii); the winner 1 at any
# threshold, 0 included.
gaussian <- function(c) function(distances, threshold, neighbour = 1, ...) {
  r <- threshold / c
  ifelse(distances == 0, 1, ifelse(distances <= threshold, neighbour * exp(-distances^2 / (2 * r^2)), 0))
}

with_namespace <- function(replaced, run) {
  replaced <- replaced[!vapply(replaced, is.null, NA)]
  kept <- lapply(names(replaced), function(name) get(name, asNamespace("kelvara")))
  names(kept) <- names(replaced)
  for (name in names(replaced)) assignInNamespace(name, replaced[[name]], "kelvara")
  on.exit(for (name in names(kept)) assignInNamespace(name, kept[[name]], "kelvara"))
  run()
}

with_schedule <- function(rule, train, weights = NULL) function(x, group) {
  with_namespace(list(batch_schedule = rule, neighbourhood_weights = weights),
                 function() train(x, group, passes_of(rule)))
}
# a batch candidate: its schedule (NULL: train_batch's), first codes, radius (NULL: the default)
# and neighbourhood weight (NULL: train_batch's)
candidate <- function(rule = NULL, init = "random", radius = NULL, weights = NULL, supervised = FALSE) {
  with_schedule(rule, function(x, group, passes)
    train_batch(x, grid, window, passes = passes, radius = radius, init = init,
                y = if (supervised) group), weights)
}
batch <- function(rule = NULL, ...) candidate(rule, ...)
supervised_batch <- function(rule = NULL, ...) candidate(rule, ..., supervised = TRUE)

schedules <- list(
  "online (train_map defaults)" = function(x, group) train_map(x, grid, window),
  "batch, to 0 (the schedule of a month ago)" = batch(staged(fall(30, 0))),
  "batch (train_batch defaults)" = batch(),
  "batch, 30 to 1.05 (the default before)" = batch(function(passes, radius, supervised = FALSE)
    data.frame(threshold = get("batch_thresholds", asNamespace("kelvara"))(passes, radius), neighbour = 1)),
  "batch, 25 to 1.05, 5 alone" = batch(staged(fall(25), alone(5))),
  "batch, 25 to 1.05, 5 near x 0.2" = batch(staged(fall(25), near(5, 0.2))),
  "batch, 24 to 1.05, 6 near x 0.5 to 2^-6 (geometric)" = batch(staged(fall(24), near(6, c(0.5, 2^-6)))),
  "batch, 25 to 1.05, 3 alone, 2 near x 0.1" = batch(staged(fall(25), alone(3), near(2, 0.1))),
  "batch, 25 to 1.05, 3 alone, 1 near x 0.5" = batch(staged(fall(25), alone(3), near(1, 0.5))),
  "batch, 20 to 1.05, 10 near x 0.5" = batch(staged(fall(20), near(10, 0.5))),
  "batch, 30 to 1, neighbours x 1 to 0.1" = batch(staged(list(n = 30, from = NA, to = 1, neighbour = c(1, 0.1)))),
  "batch, 25 to 1.05, 5 x (3 alone, near x 0.5), last x 0.45" = batch(cycles(25, 3, 0.5, 5, 0.45)),
  "batch, 40 to 1.05, 5 x (3 alone, near x 0.5), last x 0.45" = batch(cycles(40, 3, 0.5, 5, 0.45)),
  "batch, 40 to 1.05, 5 x (3 alone, near x 0.3), last x 0.35" = batch(cycles(40, 3, 0.3, 5, 0.35)),
  "batch, 25 to 1.05, 4 alone, 1 near x 1/4" = batch(staged(fall(25), alone(4), near(1, 1/4))),
  "batch, 25 to 1.05, 4 alone, 1 near x 1/8" = batch(staged(fall(25), alone(4), near(1, 1/8))),
  "batch, 25 to 1.05, 4 alone, 1 near x 1/32" = batch(staged(fall(25), alone(4), near(1, 1/32))),
  "batch, 22 to 1.05, 8 alone" = batch(staged(fall(22), alone(8))),
  "batch, 22 to 1.05, 8 alone, 1 near x 1/4" = batch(staged(fall(22), alone(8), near(1, 1/4))),
  "batch, 22 to 1.05, 8 alone, 1 near x 3/8" = batch(staged(fall(22), alone(8), near(1, 3/8))),
  "batch, 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5)),
  "batch, 22 to 1.05, 3 x (alone, near x 1/4): 4 then 3 alone, last x 3/8" = batch(cycles(22, 3, 1/4, 3, 3/8, first = 4)),
  "batch, 22 to 1.05, 4 x (alone, near x 1/4): 5 then 3 alone, last x 0.4" = batch(cycles(22, 3, 1/4, 4, 0.4, first = 5)),
  "batch, 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 5/8" = batch(cycles(22, 2, 1/4, 4, 5/8, first = 5)),
  # first codes along the rows' principal directions
  "linear: batch (defaults: to 1.05)" = batch(init = "linear"),
  "linear: batch, to 0" = batch(staged(fall(30, 0)), init = "linear"),
  "linear: batch, 22 to 1.05, 8 alone" = batch(staged(fall(22), alone(8)), init = "linear"),
  "linear: batch, 22 to 1.05, 8 alone, 1 near x 3/8" = batch(staged(fall(22), alone(8), near(1, 3/8)), init = "linear"),
  "linear: batch, 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5), init = "linear"),
  # Gaussian-like weights of the pass's radius (threshold / c, cut off at the threshold)
  "gauss c=1: 30 to 1.05" = batch(weights = gaussian(1)),
  "gauss c=2: 30 to 1.05" = batch(weights = gaussian(2)),
  "gauss c=3: 30 to 1.05" = batch(weights = gaussian(3)),
  "gauss c=2: 30 to 0.5" = batch(staged(fall(30, 0.5)), weights = gaussian(2)),
  "gauss c=1.5: 30 to 1.05" = batch(weights = gaussian(1.5)),
  "gauss c=2: 22 to 1.05, 8 alone" = batch(staged(fall(22), alone(8)), weights = gaussian(2)),
  "gauss c=2: 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5), weights = gaussian(2)),
  "gauss c=1: 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5), weights = gaussian(1)),
  # falls that are not linear, wider starts
  "power 2: 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5, power = 2)),
  "power 3: 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5, power = 3)),
  "power 2: 22 to 1.05, 8 alone" = batch(staged(fall(22, power = 2), alone(8))),
  "radius 6: 22 to 1.05, 4 x (alone, near x 1/4): 5 then 2 alone, last x 3/8" = batch(cycles(22, 2, 1/4, 4, 3/8, first = 5), radius = 6),
  "radius 6: 22 to 1.05, 8 alone" = batch(staged(fall(22), alone(8)), radius = 6),
  "supervised online (train_xyf defaults)" = function(x, group) train_xyf(x, group, grid, window),
  "supervised batch (train_batch defaults)" = supervised_batch())

# Rounds after a fall of f under Gaussian-like weights of cut-off c radii: k rounds of alone and
# near x s passes, the first alone stage 'first' passes, the last near pass at 'last'.
# 'power' other than 1 moves the fall's thresholds (NULL: the linear fall written another way,
# which rounds differently; 1 + 2^-52: the same fall but for the last bits).
gauss_rounds <- function(c, f, s, last, k = 4, a = 2, first = 5, init = "random", radius = NULL, power = 1) {
  name <- sprintf("%s%sgauss c=%s: %d to 1.05, %d x (alone, near x %s): %d then %d alone, last x %s%s",
                  if (init == "linear") "linear, " else "", if (is.null(radius)) "" else sprintf("radius %s, ", format(radius)),
                  format(c), f, k, format(s), first, a, format(last),
                  if (is.null(power)) ", thresholds rounded otherwise" else if (power != 1) ", power 1 + 2^-52" else "")
  structure(list(batch(cycles(f, a, s, k, last, first = first, power = power), init = init, radius = radius,
                       weights = gaussian(c))),
            names = name)
}
family <- c(
  gauss_rounds(1, 22, 1/4, 1/4), gauss_rounds(1, 22, 1/4, 5/16),
  gauss_rounds(1.25, 22, 1/4, 1/4), gauss_rounds(1.25, 22, 1/4, 5/16), gauss_rounds(1.25, 22, 1/4, 3/8),
  gauss_rounds(1.5, 22, 1/4, 1/4), gauss_rounds(1.5, 22, 1/4, 5/16), gauss_rounds(1.5, 22, 1/4, 3/8),
  gauss_rounds(1, 22, 3/16, 1/4), gauss_rounds(1, 22, 3/16, 5/16), gauss_rounds(1, 22, 1/8, 1/4),
  gauss_rounds(1, 22, 1/4, 3/8, init = "linear"), gauss_rounds(1, 22, 1/4, 5/16, init = "linear"),
  gauss_rounds(1, 25, 1/4, 5/16), gauss_rounds(1, 19, 1/4, 5/16), gauss_rounds(1, 22, 1/4, 5/16, k = 3, a = 3, first = 4),
  gauss_rounds(1, 22, 1/4, 5/16, k = 5, a = 2, first = 5))
sweep <- do.call(c, lapply(c(16, 19, 22), function(f) do.call(c, lapply(c(0.75, 1), function(cut)
  do.call(c, lapply(c(1/4, 9/32, 5/16), function(last) gauss_rounds(cut, f, 1/4, last)))))))
family <- c(family, sweep[setdiff(names(sweep), names(family))],
  gauss_rounds(1, 16, 1/4, 5/16, init = "linear"), gauss_rounds(1, 16, 1/4, 3/8, init = "linear"),
  gauss_rounds(1, 16, 1/4, 5/16, radius = 6), gauss_rounds(1, 16, 1/4, 3/8, radius = 6),
  gauss_rounds(1, 16, 1/4, 3/8), gauss_rounds(1, 16, 1/4, 5/16, k = 5), gauss_rounds(1, 16, 1/4, 5/16, k = 6, a = 1, first = 5),
  gauss_rounds(1, 12, 1/4, 5/16), gauss_rounds(1, 16, 1/4, 5/16, a = 1, first = 3),
  gauss_rounds(0.75, 16, 1/4, 3/8), gauss_rounds(1.25, 16, 1/4, 3/8),
  gauss_rounds(1, 16, 1/4, 5/16, radius = 5), gauss_rounds(1, 16, 1/4, 3/8, radius = 5),
  gauss_rounds(1.25, 16, 1/4, 3/8, radius = 5), gauss_rounds(1.25, 16, 1/4, 7/16, radius = 5),
  gauss_rounds(1.25, 16, 1/4, 7/16), gauss_rounds(1, 16, 1/4, 7/16), gauss_rounds(1, 16, 1/4, 3/8, radius = 6, k = 5),
  # the nearest two with their thresholds changed in the last bits
  gauss_rounds(1, 16, 1/4, 5/16, power = NULL), gauss_rounds(1, 16, 1/4, 5/16, power = 1 + 2^-52),
  gauss_rounds(1, 22, 1/4, 9/32, power = NULL), gauss_rounds(1, 22, 1/4, 9/32, power = 1 + 2^-52),
  gauss_rounds(1, 15, 1/4, 3/8), gauss_rounds(1, 15, 1/4, 5/16), gauss_rounds(1, 16, 1/4, 3/8, first = 4),
  gauss_rounds(1, 16, 1/4, 5/16, first = 4))
schedules <- c(schedules, family)

references <- c("online (train_map defaults)", "batch, to 0 (the schedule of a month ago)",
                "batch (train_batch defaults)", "batch, 30 to 1.05 (the default before)")
schedules <- schedules[names(schedules) %in% references | grepl(pattern, names(schedules))]
jobs <- expand.grid(seed = seeds, shift = c(8, 15), schedule = seq_along(schedules))
results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  d <- hold_out(do.call(hard_patterns, c(list(6, 70, 600, jobs$shift[j], related = TRUE, seed = jobs$seed[j]),
                                         data_setting)), 0.5, jobs$seed[j])
  set.seed(jobs$seed[j])
  took <- system.time(map <- schedules[[jobs$schedule[j]]](d$train$x, d$train$group))[["elapsed"]]
  cbind(shift = jobs$shift[j], schedule = names(schedules)[jobs$schedule[j]], seed = jobs$seed[j],
        map_figures(map, d), seconds = took)
}, mc.cores = cores)
results <- do.call(rbind, results)
means <- stats::aggregate(cbind(purity, held_out, topo_error, empty_units, seconds) ~ shift + schedule,
                          data = results, FUN = mean)
# time against the default batch schedule's, in the same run
default <- means[means$schedule == "batch (train_batch defaults)", ]
means$time_ratio <- means$seconds / default$seconds[match(means$shift, default$shift)]
means <- means[order(means$shift, match(means$schedule, names(schedules))), ]
cat(sprintf("hard_patterns(6, 70, 600, shift, related = TRUE) (%s setting), 35 rows per phase held out; 6 x 5 hexagonal map, window %d; means over seeds %s\n",
            setting, window, paste(range(seeds), collapse = "-")))
print(format(means, digits = 3), row.names = FALSE)
