# Seconds of an online trainer on rows of example_patterns(npoints = 1000) on a 20 x 20 hexagonal
# map, at the settings that were train_map's and train_xyf's defaults (given explicitly, so that a
# change of defaults does not change what is measured), with a checksum of codes, similarities, change
# trace and units. Run it on two installed libraries to compare them: equal checksums show that
# both trained the same map bit for bit.
#   Rscript benchmarks/online_norms.R <library folder with kelvara installed> <job> <window> <rows>
# job: "map" (train_map, two phases), "euclidean" or "mismatch" (train_xyf with that Y distance).
args <- commandArgs(trailingOnly = TRUE)
library(kelvara, lib.loc = args[1])
job <- args[2]
width <- as.integer(args[3])
nrows <- as.integer(args[4])

patterns <- example_patterns(per_group = ceiling(nrows / 4), npoints = 1000, seed = 1)
keep <- seq_len(nrows)
x <- patterns$x[keep, ]
group <- patterns$group[keep]
grid <- map_grid(20, 20, "hexagonal")
radius <- max(2, 2 * max(grid$distances) / 3)
per_unit_passes <- function(per_unit, least) as.integer(min(100, max(least, ceiling(per_unit * 400 / nrows))))
set.seed(1)
seconds <- system.time(map <- switch(job,
  map = train_map(x, grid, window = width, phases = 2,
                  passes = c(per_unit_passes(200, 5), per_unit_passes(700, 10)),
                  rate = list(c(0.05, 0.01), c(0.1, 0.001)), radius = c(radius, 1.05)),
  euclidean = train_xyf(x, outer(as.integer(group), seq_len(4), "==") + 0, grid, window = width,
                        phases = 1, passes = per_unit_passes(700, 10), rate = c(0.05, 0.01),
                        radius = radius, ydistance = "euclidean"),
  mismatch = train_xyf(x, group, grid, window = width, phases = 1,
                       passes = per_unit_passes(700, 10), rate = c(0.05, 0.01), radius = radius,
                       ydistance = "mismatch")))[["elapsed"]]
cat(sprintf("%s %d x %d, 20 x 20 hexagonal, window %d: %.1f s\n", job, nrows, ncol(x), width, seconds))
cat("checksum", format(sum(map$codes), digits = 17), format(sum(map$similarity), digits = 17),
    format(sum(unlist(map$changes)), digits = 17), sum(map$units), "\n")
