# Seconds of train_map at its defaults (or the passes given) on diffraction-like patterns of 1000
# points: each row mixes two of six phases of twelve peaks, shifted by up to two points, on a
# noisy baseline; a 20 x 20 hexagonal map, window 20. Run it on two installed libraries to
# compare them; the checksum line shows that both trained the same map.
#   Rscript benchmarks/train_map.R <library folder with kelvara installed> <rows, 400 or more> [<passes>,<passes>]
args <- commandArgs(trailingOnly = TRUE)
library(kelvara, lib.loc = args[1])
nobj <- as.integer(args[2])
passes <- if (length(args) > 2) as.integer(strsplit(args[3], ",")[[1]]) else NULL

set.seed(1)
npoints <- 1000L
positions <- matrix(runif(6 * 12, 5, npoints - 5), 6)
heights <- matrix(runif(6 * 12, 0.1, 1), 6)
x <- matrix(0.02 + 0.01 * runif(nobj * npoints), nobj, npoints)
m <- seq_len(npoints)
for (i in seq_len(nobj)) {
  a <- sample(6, 1); b <- sample(6, 1); share <- runif(1)
  shift_a <- runif(1, -2, 2); shift_b <- runif(1, -2, 2)
  for (p in 1:12) {
    x[i, ] <- x[i, ] + share * heights[a, p] * exp(-0.5 * ((m - positions[a, p] - shift_a) / 2)^2) +
      (1 - share) * heights[b, p] * exp(-0.5 * ((m - positions[b, p] - shift_b) / 2)^2)
  }
}
grid <- map_grid(20, 20, "hexagonal")
seconds <- system.time(map <- train_map(x, grid, window = 20, passes = passes))[["elapsed"]]
cat(sprintf("train_map %d x %d, 20 x 20 hexagonal, window 20: %.1f s\n", nobj, npoints, seconds))
cat("checksum", format(sum(map$codes), digits = 17), sum(map$units), "\n")
