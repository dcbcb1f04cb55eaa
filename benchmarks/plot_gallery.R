# Every plot type drawn on spectra-like data at several device sizes, as PNGs to look at:
#   Rscript benchmarks/plot_gallery.R [output folder] [library]
# NIR-like spectra (351 wavelengths, 1100 to 2500 nm) on a 6 x 5 hexagonal online map, and 16
# MALDI-like spectra with long sample names and missing first channels on a 4 x 3 batch map.
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1L) args[1] else "gallery"
if (length(args) >= 2L) .libPaths(c(args[2], .libPaths()))
library(kelvara)
here <- dirname(normalizePath(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))))
source(file.path(here, "..", "tests", "testthat", "helper-spectra.R"))
dir.create(out, showWarnings = FALSE, recursive = TRUE)

nir <- nir_like()
set.seed(1)
nir_map <- train_map(nir$x, map_grid(6, 5, "hexagonal"), window = 5, passes = 20)
maldi <- maldi_like()
set.seed(1)
maldi_map <- train_batch(maldi$x, map_grid(4, 3, "hexagonal"), window = 5, init = "linear")
set.seed(1)
nir_xyf <- train_xyf(nir$x, nir$kind, map_grid(6, 5, "hexagonal"), window = 5, passes = 20)
wavelength <- as.double(colnames(nir$x))
groups <- cluster_units(nir_map, 3)

plots <- list(
  nir_codes = function() plot(nir_map, "codes", positions = wavelength),
  nir_counts = function() plot(nir_map, "counts", labels = TRUE),
  nir_counts_bg = function() plot(nir_map, "counts", labels = TRUE, background = groups),
  nir_changes = function() plot(nir_map, "changes"),
  nir_mapping = function() plot(nir_map, "mapping", groups = nir$kind),
  nir_mapping_bg = function() plot(nir_map, "mapping", groups = nir$kind, background = groups),
  nir_property = function() plot(nir_map, "property", property = predict(nir_map, property = nir$octane, type = "units")$prediction),
  nir_property_rows = function() plot(nir_map, "property", property = nir$octane),
  nir_property_groups = function() plot(nir_map, "property", property = factor(groups)),
  nir_similarity = function() plot(nir_map, "similarity", clusters = groups),
  nir_quality = function() plot(nir_map, "quality"),
  nir_ycodes = function() plot(nir_xyf, "ycodes"),
  nir_xyf_changes = function() plot(nir_xyf, "changes"),
  nir_col = function() plot(nir_map, "mapping", col = c("red", "blue", "darkgreen")[as.integer(nir$kind)]),
  maldi_mapping_labels = function() plot(maldi_map, "mapping", labels = TRUE),
  maldi_mapping = function() plot(maldi_map, "mapping", groups = maldi$group),
  maldi_codes = function() plot(maldi_map, "codes", positions = as.double(colnames(maldi$x))),
  maldi_changes = function() plot(maldi_map, "changes"),
  grid_hex75 = function() plot(map_grid(7, 5, "hexagonal")),
  grid_rect = function() plot(map_grid(4, 3)))
sizes <- list(c(400, 300), c(600, 400), c(1000, 700))
for (name in names(plots)) for (size in sizes) {
  file <- file.path(out, sprintf("%s_%dx%d.png", name, size[1], size[2]))
  grDevices::png(file, width = size[1], height = size[2], type = "cairo")
  result <- try(plots[[name]](), silent = TRUE)
  grDevices::dev.off()
  if (inherits(result, "try-error")) {
    unlink(file)
    cat(sprintf("%s: %s", name, conditionMessage(attr(result, "condition"))), "\n")
  }
}
cat("written to", normalizePath(out), "\n")
