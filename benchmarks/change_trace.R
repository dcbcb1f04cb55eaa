# The change trace stored by a trainer and the one plot(map, "changes") draws, for the same rows
# once and four times over, from the same first codes (batch passes):
#   Rscript benchmarks/change_trace.R [library]
# The stored trace halves with four copies; the plotted one does not change.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) .libPaths(c(args[1], .libPaths()))
library(kelvara)
patterns <- example_patterns(per_group = 8, seed = 4)
grid <- map_grid(3, 2, "hexagonal")
first <- patterns$x[c(1, 9, 17, 25, 5, 13), ]
once <- train_batch(patterns$x, grid, window = 20, passes = 4, codes = first)
four <- train_batch(patterns$x[rep(seq_len(32), 4), ], grid, window = 20, passes = 4, codes = first)
print(rbind(stored_once = once$changes[, 1], stored_four = four$changes[, 1],
            plotted_once = once$changes[, 1] * sqrt(length(once$units)),
            plotted_four = four$changes[, 1] * sqrt(length(four$units))))
