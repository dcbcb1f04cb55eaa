# The main job through the package: train maps on the example patterns, write the plots and
# compare a WCC map (window 20) with a plain one (window 1).
# Rscript examples/main_job.R [output folder]     (with kelvara installed, e.g. by scripts/main.sh)
library(kelvara)
options(width = 120)
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "output"
dir.create(out, showWarnings = FALSE, recursive = TRUE)

# peaks shift by up to 10 positions within a group: five times their width of 2
patterns <- example_patterns(per_group = 60, shift = 10, seed = 2)
set.seed(3)
held_out <- sample(nrow(patterns$x), 80)
x <- patterns$x[-held_out, ]
group <- patterns$group[-held_out]
test_x <- patterns$x[held_out, ]
test_group <- patterns$group[held_out]
grid <- map_grid(5, 4, "hexagonal")
cat(sprintf("%d training and %d held-out patterns of %d points, %d groups; a %d x %d %s map\n",
            nrow(x), nrow(test_x), ncol(x), nlevels(group), grid$xdim, grid$ydim, grid$shape))

# One seed can favour either map by chance, so every figure is the mean over the seeds 7 to 14
# of the training draws (with the worst and best seed for the held-out predictions).
seeds <- 7:14
figures <- function(window, seed) {
  set.seed(seed)
  # the defaults: ordering, convergence, sharpening and settling phases; passes from the rows per unit
  map <- train_map(x, grid, window = window)
  quality <- map_quality(map, x, groups = group)
  set.seed(seed)
  supervised <- train_xyf(x, group, grid, window = window)
  predicted <- predict(supervised, test_x, type = "response")
  list(map = map, row = data.frame(
    purity = quality$purity, mean_similarity = quality$mean_similarity,
    empty_units = quality$empty_units, topographic_error = quality$topographic_error,
    held_out_correct = mean(!is.na(predicted) & predicted == test_group)))
}

compare <- NULL
for (window in c(20, 1)) {
  runs <- lapply(seeds, function(seed) figures(window, seed))
  rows <- do.call(rbind, lapply(runs, `[[`, "row"))
  compare <- rbind(compare, data.frame(window = window, as.list(colMeans(rows)),
                                       held_out_worst = min(rows$held_out_correct),
                                       held_out_best = max(rows$held_out_correct)))
  if (window == 20) {
    map <- runs[[1]]$map
    plots <- c("codes", "counts", "changes", "mapping", "similarity")
    for (type in plots) {
      file <- file.path(out, sprintf("map_%s.png", type))
      grDevices::png(file, width = 640, height = 560, type = "cairo")
      if (type == "mapping") {
        plot(map, type = type, groups = group, main = sprintf("WCC map (window 20, seed %d): %s", seeds[1], type))
      } else {
        plot(map, type = type, main = sprintf("WCC map (window 20, seed %d): %s", seeds[1], type))
      }
      grDevices::dev.off()
    }
    cat("plots:", paste(file.path(out, sprintf("map_%s.png", plots)), collapse = " "), "\n")
    print(map)
  }
}
cat(sprintf("\nWCC map (window 20) against a plain map (window 1), means over the seeds %d to %d:\n",
            min(seeds), max(seeds)))
cat("  purity: share of training patterns in their unit's largest group\n")
cat("  held_out_correct: share of held-out groups a supervised map predicts right\n")
cat("  held_out_worst, held_out_best: the same for the worst and the best seed\n")
print(format(compare, digits = 3), row.names = FALSE)
