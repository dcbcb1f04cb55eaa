# Example data: four groups of patterns whose two peaks sit a few positions apart within a group.

# Each group has two peaks at its own positions; every member shifts both by the same random
# amount of up to 'shift' positions and varies their heights a little, over a faint noise floor.
# Drawn with R's RNG: set.seed() (or 'seed') fixes the patterns.
example_patterns <- function(per_group = 40, npoints = 100, shift = 3, seed = NULL) {
  per_group <- check_count(per_group, "per_group")
  npoints <- check_count(npoints, "npoints", lower = 100)
  shift <- check_count(shift, "shift", lower = 0, upper = 15)
  groups <- list(A = c(25, 60), B = c(30, 70), C = c(45, 55), D = c(20, 80))
  nvalues <- as.double(length(groups)) * per_group * npoints
  if (nvalues > max_c_length) {
    argument_error("per_group", "times 4 groups times 'npoints' is %.0f values, more than the %d a matrix passed to the library can hold",
                   nvalues, max_c_length)
  }
  if (!is.null(seed)) set.seed(check_count(seed, "seed", lower = 0))
  rows <- vector("list", length(groups) * per_group)
  positions <- seq_len(npoints)
  row <- 0L
  for (name in names(groups)) for (i in seq_len(per_group)) {
    at <- groups[[name]] + sample(-shift:shift, 1L)
    height <- c(1, 0.6) * stats::runif(2, 0.8, 1.2)
    row <- row + 1L
    rows[[row]] <- height[1] * stats::dnorm(positions, at[1], 2) +
      height[2] * stats::dnorm(positions, at[2], 2) + abs(stats::rnorm(npoints, 0, 0.002))
  }
  list(x = do.call(rbind, rows), group = factor(rep(names(groups), each = per_group)))
}
