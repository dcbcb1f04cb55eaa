# The main job through the package: train maps on the example patterns, write the plots and
# compare a WCC map (window 20) with a plain one (window 1).
# Rscript examples/main_job.R [output folder]     (with kelvara installed, e.g. by scripts/main.sh)
library(kelvara)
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

compare <- NULL
for (window in c(20, 1)) {
  set.seed(7)
  # the defaults: an ordering phase, then a convergence phase; passes from the rows per unit
  map <- train_map(x, grid, window = window)
  quality <- map_quality(map, x, groups = group)
  set.seed(7)
  supervised <- train_xyf(x, group, grid, window = window)
  predicted <- predict(supervised, test_x, type = "response")
  correct <- mean(!is.na(predicted) & predicted == test_group)
  compare <- rbind(compare, data.frame(
    window = window, purity = quality$purity, mean_similarity = quality$mean_similarity,
    empty_units = quality$empty_units, topographic_error = quality$topographic_error,
    held_out_correct = correct))
  if (window == 20) {
    plots <- c("codes", "counts", "changes", "mapping", "similarity")
    for (type in plots) {
      file <- file.path(out, sprintf("map_%s.png", type))
      grDevices::png(file, width = 640, height = 560, type = "cairo")
      if (type == "mapping") {
        plot(map, type = type, groups = group, main = sprintf("WCC map (window 20): %s", type))
      } else {
        plot(map, type = type, main = sprintf("WCC map (window 20): %s", type))
      }
      grDevices::dev.off()
    }
    cat("plots:", paste(file.path(out, sprintf("map_%s.png", plots)), collapse = " "), "\n")
    print(map)
  }
}
cat("\nWCC map (window 20) against a plain map (window 1):\n")
cat("  purity: share of training patterns in their unit's largest group\n")
cat("  held_out_correct: share of held-out groups a supervised map predicts right\n")
print(format(compare, digits = 3), row.names = FALSE)
