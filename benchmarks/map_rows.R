# Seconds of map_patterns() of many rows of example_patterns(npoints = 1000) on a 20 x 20
# hexagonal map, with a checksum of the units and similarities: run it on two installed libraries
# (the same seed gives the same map and rows) to compare their chunking; the checksums show that
# both mapped every row alike.
#   Rscript benchmarks/map_rows.R <library folder with kelvara installed> <window> <rows> [<runs>]
# With runs > 1 the rows are mapped that many times, and the fastest and the median run are shown
# too (on a shared machine the fastest is the steadiest figure).
args <- commandArgs(trailingOnly = TRUE)
library(kelvara, lib.loc = args[1])
width <- as.integer(args[2])
nrows <- as.integer(args[3])
runs <- if (length(args) >= 4) as.integer(args[4]) else 1L

grid <- map_grid(20, 20, "hexagonal")
training <- example_patterns(per_group = 500, npoints = 1000, seed = 1)$x
set.seed(1)
map <- train_map(training, grid, window = width, phases = 1, passes = 2)
x <- example_patterns(per_group = ceiling(nrows / 4), npoints = 1000, seed = 2)$x[seq_len(nrows), ]
times <- vapply(seq_len(runs), function(run) {
  invisible(gc())
  system.time(mapped <<- map_patterns(map, x))[["elapsed"]]
}, 0)
cat(sprintf("map_patterns %d x %d, 20 x 20 hexagonal, window %d: %.2f s\n", nrows, ncol(x), width,
            times[1]))
if (runs > 1) {
  cat(sprintf("runs: %s; fastest %.2f s, median %.2f s\n", paste(sprintf("%.2f", times), collapse = " "),
              min(times), stats::median(times)))
}
cat("checksum", sum(mapped$unit, na.rm = TRUE), format(sum(mapped$similarity, na.rm = TRUE), digits = 17),
    "\n")
