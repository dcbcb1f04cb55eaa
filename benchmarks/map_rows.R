# Seconds of map_patterns() of many rows of example_patterns(npoints = 1000) on a 20 x 20
# hexagonal map, with a checksum of the units and similarities: run it on two installed libraries
# (the same seed gives the same map and rows) to compare their chunking; the checksums show that
# both mapped every row alike.
#   Rscript benchmarks/map_rows.R <library folder with kelvara installed> <window> <rows>
args <- commandArgs(trailingOnly = TRUE)
library(kelvara, lib.loc = args[1])
width <- as.integer(args[2])
nrows <- as.integer(args[3])

grid <- map_grid(20, 20, "hexagonal")
training <- example_patterns(per_group = 500, npoints = 1000, seed = 1)$x
set.seed(1)
map <- train_map(training, grid, window = width, phases = 1, passes = 2)
x <- example_patterns(per_group = ceiling(nrows / 4), npoints = 1000, seed = 2)$x[seq_len(nrows), ]
invisible(gc())
seconds <- system.time(mapped <- map_patterns(map, x))[["elapsed"]]
cat(sprintf("map_patterns %d x %d, 20 x 20 hexagonal, window %d: %.2f s\n", nrows, ncol(x), width,
            seconds))
cat("checksum", sum(mapped$unit, na.rm = TRUE), format(sum(mapped$similarity, na.rm = TRUE), digits = 17),
    "\n")
