# Diffraction-like patterns for the map-quality benchmarks (sourced by quality.R and schedules.R).
# Six phases in three related pairs: each phase has eight peaks, and the two phases of a pair
# share four of them (positions and heights). Every pattern moves each of its peaks by its own
# shift of up to 'shift' positions (or, with each_peak = FALSE, all peaks by one shift), varies
# their heights by up to 15 % and lies over a faint noise floor.
npoints <- 300

# Peak positions and heights of the six phases.
phase_peaks <- function(seed) {
  set.seed(seed)
  peaks <- list()
  for (pair in 1:3) {
    shared <- list(at = sample(20:(npoints - 20), 4), height = stats::runif(4, 0.3, 1))
    for (member in 1:2) {
      peaks[[length(peaks) + 1L]] <- list(at = c(shared$at, sample(20:(npoints - 20), 4)),
                                          height = c(shared$height, stats::runif(4, 0.3, 1)))
    }
  }
  peaks
}

patterns_of <- function(peaks, per_phase, each_peak, shift = 8) {
  at <- seq_len(npoints)
  rows <- list()
  for (p in seq_along(peaks)) for (i in seq_len(per_phase)) {
    moved <- sample(-shift:shift, if (each_peak) 8L else 1L, replace = TRUE)
    height <- peaks[[p]]$height * stats::runif(8, 0.85, 1.15)
    centres <- peaks[[p]]$at + moved
    profile <- vapply(centres, function(m) exp(-0.5 * ((at - m) / 1.5)^2), numeric(npoints))
    rows[[length(rows) + 1L]] <- drop(profile %*% height) + abs(stats::rnorm(npoints, 0, 0.01))
  }
  list(x = do.call(rbind, rows), group = factor(rep(LETTERS[seq_along(peaks)], each = per_phase)))
}

# Training rows and as many held-out rows, per_phase of each phase.
data_set <- function(seed, each_peak, per_phase, shift = 8) {
  peaks <- phase_peaks(seed)
  set.seed(1000 + seed)
  list(train = patterns_of(peaks, per_phase, each_peak, shift),
       test = patterns_of(peaks, per_phase, each_peak, shift))
}
