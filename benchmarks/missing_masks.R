# Seconds of map_patterns() of 20000 rows of 200 points (a 10 x 10 map) that each miss two
# positions drawn at random (about 12500 distinct sets), against the same rows complete (part 4
# of missing.R), on one installed library, with a checksum of the masked rows' units and
# similarities: run it on two libraries to compare them (the same seeds give the same map and
# rows, so equal checksums show that both mapped every row alike).
#   Rscript benchmarks/missing_masks.R <library folder with kelvara installed> <window>
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
width <- as.integer(args[2])
set.seed(3)
big <- example_patterns(per_group = 5000, seed = 3)$x
set.seed(4)
long <- cbind(big, big)
long_map <- train_batch(long[seq(1, nrow(long), by = 20), ], map_grid(10, 10), window = width, passes = 5)
gaps <- long
for (i in seq_len(nrow(gaps))) gaps[i, sample.int(ncol(gaps), 2L)] <- NA
masks <- length(unique(apply(is.na(gaps), 1L, function(r) paste(which(r), collapse = ","))))
best_of <- function(f) min(replicate(3, system.time(f())[["elapsed"]]))
complete <- best_of(function() map_patterns(long_map, long))
masked <- best_of(function() mapped <<- map_patterns(long_map, gaps))
cat(sprintf("window %d, %d distinct sets: complete %.3f s, masked %.3f s, ratio %.1f\n", width, masks,
            complete, masked, masked / complete))
cat("checksum", sum(mapped$unit, na.rm = TRUE), format(sum(mapped$similarity, na.rm = TRUE), digits = 17), "\n")
