# Hard diffraction-like patterns for the map-quality benchmarks (sourced, not run).
#
# hard_patterns(nphases, per_phase, npoints, shift, related, seed, peaks, width, noise, baseline,
# vary, heights) gives list(x, group): per_phase rows of each of nphases phases, npoints points a
# row, the rows in phase order, group the phase (a factor, levels "P1", "P2", ...).
# - A phase is 'peaks' peaks, each Gaussian or Lorentzian, of its own position, height (from
#   U(heights)) and width (from U(width)).
# - With related = TRUE the phases come in pairs: the second member of a pair is its partner with
#   half of the peaks moved by 4 to 12 positions (either way). An odd last phase has no partner.
#   With related = FALSE every phase is drawn on its own.
# - Every row moves its whole pattern by one shift drawn from U(-shift, shift), varies each peak's
#   height by up to 'vary' (a share), lies on a decaying baseline a * exp(-i / b) of its own (a
#   from U(baseline), b from U(80, 250)) and carries Gaussian noise (sd 'noise').
# At their defaults the arguments after 'seed' give the rows of the generator before they
# existed, bit for bit (the "harder" data of docs/training.md); benchmarks/sharpness.R keeps
# the "calibrated" setting.
# The caller's random-number state is left as it was.
#
# hard_data_settings holds the generator's two data settings, and map_figures(map, d) a map's
# quality on a hold_out() split.
#
# hold_out(data, fraction, seed) splits such a list into list(train, test), holding out the
# fraction of each phase's rows (rounded) at random.

# The two data settings of docs/training.md: the generator's defaults ("harder"), and the setting
# on which train_map(phases = 2) scores what it was reported to score ("calibrated"; see
# docs/training.md, "Calibration").
hard_data_settings <- list(harder = list(),
                           calibrated = list(peaks = 40, width = c(4, 10), heights = c(0.6, 1)))

# The quality of a map trained on d$train (a hold_out() split): purity, topographic error and
# empty units of the training rows (map_quality), and the share of the held-out rows predicted
# right, by the majority group of their unit's training rows (a unit without any counts as
# wrong), or for supervised maps from their unit's Y codes.
map_figures <- function(map, d) {
  q <- map_quality(map, d$train$x, groups = d$train$group)
  predicted <- if (inherits(map, "kelvara_xyf")) predict(map, d$test$x, type = "response")
               else predict(map, d$test$x, property = d$train$group, type = "response")
  data.frame(purity = q$purity, held_out = mean(!is.na(predicted) & predicted == d$test$group),
             topo_error = q$topographic_error, empty_units = q$empty_units)
}

hard_patterns <- function(nphases = 6, per_phase = 50, npoints = 600, shift = 15, related = TRUE,
                          seed = 1, peaks = 10, width = c(1.5, 4), noise = 0.01,
                          baseline = c(0.05, 0.3), vary = 0.15, heights = c(0.2, 1)) {
  with_seed(seed, {
    phases <- phase_shapes(nphases, npoints, shift, related, as.integer(peaks), width, heights)
    rows <- lapply(phases, function(phase) t(vapply(seq_len(per_phase), function(i)
      phase_row(phase, npoints, shift, noise, baseline, vary), numeric(npoints))))
    list(x = do.call(rbind, rows),
         group = factor(rep(sprintf("P%d", seq_len(nphases)), each = per_phase),
                        levels = sprintf("P%d", seq_len(nphases))))
  })
}

hold_out <- function(data, fraction = 0.3, seed = 1) {
  test <- with_seed(seed, unlist(lapply(split(seq_along(data$group), data$group), function(rows)
    rows[sample.int(length(rows), round(fraction * length(rows)))]), use.names = FALSE))
  part <- function(rows) list(x = data$x[rows, , drop = FALSE], group = data$group[rows])
  list(train = part(sort(setdiff(seq_along(data$group), test))), test = part(sort(test)))
}

# The peaks of every phase: positions kept far enough from the ends that no shift pushes a peak
# off the pattern.
phase_shapes <- function(nphases, npoints, shift, related, peaks, width, heights) {
  margin <- ceiling(shift) + 20
  fresh <- function() list(at = stats::runif(peaks, margin, npoints - margin),
                           height = stats::runif(peaks, heights[1], heights[2]),
                           width = stats::runif(peaks, width[1], width[2]),
                           lorentzian = stats::runif(peaks) < 0.5)
  phases <- vector("list", nphases)
  for (p in seq_len(nphases)) {
    partnered <- related && p %% 2L == 0L
    phases[[p]] <- if (partnered) moved_half(phases[[p - 1L]], margin, npoints) else fresh()
  }
  phases
}

# A partner phase: half of the peaks moved by 4 to 12 positions, either way.
moved_half <- function(phase, margin, npoints) {
  peaks <- length(phase$at)
  moved <- sample.int(peaks, peaks %/% 2L)
  by <- sample(4:12, length(moved), replace = TRUE) * sample(c(-1, 1), length(moved), replace = TRUE)
  phase$at[moved] <- pmin(pmax(phase$at[moved] + by, margin), npoints - margin)
  phase
}

phase_row <- function(phase, npoints, shift, noise, baseline, vary) {
  at <- seq_len(npoints)
  moved <- phase$at + stats::runif(1, -shift, shift)
  height <- phase$height * stats::runif(length(phase$at), 1 - vary, 1 + vary)
  row <- stats::runif(1, baseline[1], baseline[2]) * exp(-at / stats::runif(1, 80, 250))
  for (k in seq_along(phase$at)) {
    d <- (at - moved[k]) / phase$width[k]
    row <- row + height[k] * (if (phase$lorentzian[k]) 1 / (1 + d^2) else exp(-0.5 * d^2))
  }
  row + stats::rnorm(npoints, 0, noise)
}

# Evaluates expr under set.seed(seed), then puts the caller's random-number state back.
with_seed <- function(seed, expr) {
  had_state <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had_state) state <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (had_state) assign(".Random.seed", state, envir = globalenv())
          else rm(".Random.seed", envir = globalenv()))
  set.seed(seed)
  expr
}
