# What map_patterns() and predict() of a few rows cost beyond the library's own work for them: on
# a 100 x 100 map of 100-point codes, the time of each call over the time of the library's norms
# of the rows and one wccassign against all codes, measured alternately in the same run (best of
# 'repeats'); then for the map read back from a file, whose grid is then a new object.
#   Rscript benchmarks/mapping.R [<library folder with kelvara installed>] [<repeats>]
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) library(kelvara, lib.loc = args[1]) else library(kelvara)
repeats <- if (length(args) >= 2L) as.integer(args[2]) else 5L

width <- 10L
rows <- 10L
patterns <- example_patterns(per_group = 50, seed = 1)      # 200 rows of 100 points
data <- patterns$x
grid <- map_grid(100, 100)
set.seed(1)
codes <- data[sample.int(nrow(data), 10000L, replace = TRUE), ] *
  stats::runif(10000L * ncol(data), 0.9, 1.1)
map <- train_map(data, grid, window = width, passes = 1, phases = 1, codes = codes)
property <- rowSums(data)
file <- tempfile(fileext = ".rds")
saveRDS(map, file)
read_back <- readRDS(file)
unlink(file)
newdata <- example_patterns(per_group = 3, seed = 2)$x[seq_len(rows), ]

# The library's own work for the rows: their norms and one assignment against every code, with
# the codes transposed and their norms found beforehand, as a map holds them.
weights <- lag_weights(width)
codes_by_row <- as.double(t(map$codes))
code_norms <- wcc_norms(map$codes, width)
library_work <- function() {
  by_row <- as.double(t(newdata))
  norms <- .C("wacdists", by_row, rows, ncol(newdata), weights, width, results = double(rows),
              NAOK = TRUE, PACKAGE = "kelvara")$results
  .C("wccassign", by_row, norms, codes_by_row, code_norms, width, weights,
     winners = integer(rows), best_wcc = double(rows), rows, ncol(newdata), nrow(map$codes),
     NAOK = TRUE, PACKAGE = "kelvara")$winners
}

# Two rounds, each alternating with the library's work: the map as trained in this session, then
# the map read back from a file. The first check of a read-back map compares its grid's distances
# with their derivation value by value (once; later checks find the same object), so that first
# call is timed on its own.
time_of <- function(call) {
  invisible(gc())
  system.time(call())[["elapsed"]]
}
best_of <- function(calls) {
  best <- setNames(rep(Inf, length(calls)), names(calls))
  for (r in seq_len(repeats)) for (name in names(calls)) best[[name]] <- min(best[[name]], time_of(calls[[name]]))
  best
}
show <- function(seconds, library_seconds) {
  for (name in names(seconds)) {
    cat(sprintf("  %-34s %8.4f s  %7.1f x the library\n", name, seconds[[name]],
                seconds[[name]] / library_seconds))
  }
}

# the calls agree with the library before they are timed
expected <- map_patterns(map, newdata)
stopifnot(identical(expected$unit, library_work()))
in_session <- best_of(list("library: norms + wccassign" = library_work,
                           "map_patterns" = function() map_patterns(map, newdata),
                           "predict" = function() predict(map, newdata, property = property)))
first <- c("map_patterns, map read back, first" = time_of(function() {
  stopifnot(identical(map_patterns(read_back, newdata), expected))
}))
later <- best_of(list("library: norms + wccassign" = library_work,
                      "map_patterns, map read back" = function() map_patterns(read_back, newdata),
                      "predict, map read back" = function() predict(read_back, newdata, property = property)))

cat(sprintf("%d rows on a 100 x 100 map of %d-point codes, window %d; best of %d\n",
            rows, ncol(data), width, repeats))
show(in_session, in_session[[1L]])
show(first, in_session[[1L]])
show(later, later[[1L]])
