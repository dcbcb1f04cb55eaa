# The example data: groups of patterns whose peaks sit a few positions apart within a group.
# Deterministic for a given seed (drawn with R's RNG).
example_patterns <- function(per_group = 40, npoints = 100, seed = 1) {
  set.seed(seed)
  # each group: two peaks at characteristic positions; members shift them by up to 3 positions
  groups <- list(A = c(25, 60), B = c(30, 70), C = c(45, 55), D = c(20, 80))
  rows <- list()
  labels <- character()
  for (name in names(groups)) for (i in seq_len(per_group)) {
    shift <- sample(-3:3, 1)
    at <- groups[[name]] + shift
    height <- c(1, 0.6) * runif(2, 0.8, 1.2)
    rows[[length(rows) + 1]] <- height[1] * dnorm(seq_len(npoints), at[1], 2) +
      height[2] * dnorm(seq_len(npoints), at[2], 2) + abs(rnorm(npoints, 0, 0.002))
    labels <- c(labels, name)
  }
  list(x = do.call(rbind, rows), group = factor(labels))
}
