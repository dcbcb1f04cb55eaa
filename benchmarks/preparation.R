# How the window and the preparation of the rows change a map: the figures of the help pages and
# of the vignette's section "Choosing the window and preparing the data".
#   Rscript benchmarks/preparation.R [cores]   (with kelvara installed, e.g. by scripts/main.sh)
# 1. Window against shift: the example data with peaks shifted by up to 0, 3, 6 or 10 positions
#    (160 rows, peaks of standard deviation 2): the lowest similarity of two rows of one group
#    (its two most shifted members), the highest of two rows of different groups, and the purity of a 6 x 5 hexagonal map's units (mean over seeds 1
#    to 4), per window.
# 2. Baseline and offset: the example data (shift 6) with, on every row, an offset of its own
#    (0.02 to 0.1, about a quarter of the peaks' height) and a sloping line of its own (0 to 0.1
#    across the row); the range of the similarities between rows of different groups (window 20)
#    and the purity of a 6 x 5 map (seeds 1 to 4), raw and after each preparation.
# 3. NIR spectra of 60 gasoline samples (pls's 'gasoline', when installed): the range of the
#    similarities of all pairs, and the held-out error of a supervised map of octane (6 x 5,
#    window 5, 40 rows trained, every third row held out, seeds 1 to 8, xweight 0.5 and 0.9),
#    raw and with the columns centred on the training rows' means.
suppressPackageStartupMessages(library(kelvara))
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
grid <- map_grid(6, 5, "hexagonal")

purity_of <- function(x, group, window, seeds = 1:4) {
  mean(vapply(seeds, function(seed) {
    set.seed(seed)
    map_quality(train_map(x, grid, window = window), x, groups = group)$purity
  }, numeric(1)))
}

similarity_span <- function(x, group, window) {
  s <- wcc(x, window = window)
  same <- outer(group, group, "==")
  c(min(s[same]), max(s[!same]))
}

cat("1. Lowest similarity within a group / highest across groups / purity of the map's units,\n   by the largest shift (rows) and the window (columns)\n")
windows <- c(1, 3, 6, 11, 21, 31)
shifts <- c(0, 3, 6, 10)
table1 <- parallel::mclapply(shifts, function(shift) {
  data <- example_patterns(per_group = 40, shift = shift, seed = 1)
  vapply(windows, function(w) {
    span <- similarity_span(data$x, data$group, w)
    sprintf("%.2f / %.2f / %.2f", span[1], span[2], purity_of(data$x, data$group, w))
  }, "")
}, mc.cores = cores)
cat(sprintf("%-6s %s\n", "shift", paste(sprintf("%19s", paste("window", windows)), collapse = "")))
for (k in seq_along(table1)) {
  cat(sprintf("%-6d %s\n", shifts[k], paste(sprintf("%19s", table1[[k]]), collapse = "")))
}

cat("\n2. Example data (shift 6) over a baseline and an offset of its own per row, window 20\n")
data <- example_patterns(per_group = 40, shift = 6, seed = 1)
set.seed(11)
positions <- seq_len(ncol(data$x))
offset <- runif(nrow(data$x), 0.02, 0.1)
slope <- runif(nrow(data$x), 0, 0.1) / ncol(data$x)
raw <- data$x + offset + outer(slope, positions)
# a straight line through each row's lowest tenth of values at either end, as a simple
# baseline estimate would draw it
line_baseline <- function(x) {
  ends <- list(1:20, (ncol(x) - 19):ncol(x))
  t(apply(x, 1L, function(row) {
    low <- vapply(ends, function(e) stats::quantile(row[e], 0.1), numeric(1))
    at <- vapply(ends, mean, numeric(1))
    low[1] + (positions - at[1]) * diff(low) / diff(at)
  }))
}
prepared <- list(
  `clean rows (no baseline, no offset)` = data$x,
  `raw: baseline and offset` = raw,
  `row minimum subtracted` = raw - apply(raw, 1L, min),
  `straight baseline subtracted` = raw - line_baseline(raw),
  `columns centred` = scale(raw, scale = FALSE),
  `columns centred and scaled` = scale(raw),
  `baseline subtracted, columns centred` = scale(raw - line_baseline(raw), scale = FALSE))
between <- outer(data$group, data$group, "!=")
table2 <- parallel::mclapply(prepared, function(x) {
  s <- wcc(x, window = 20)[between]
  c(range(s), purity_of(x, data$group, 20))
}, mc.cores = cores)
cat(sprintf("%-38s %26s %8s\n", "rows", "similarity across groups", "purity"))
for (name in names(table2)) {
  v <- table2[[name]]
  cat(sprintf("%-38s %12.3f to %-10.3f %8.3f\n", name, v[1], v[2], v[3]))
}

cat("\n3. NIR spectra of gasoline (pls::gasoline), 401 wavelengths\n")
if (requireNamespace("pls", quietly = TRUE)) {
  gasoline <- NULL
  utils::data("gasoline", package = "pls", envir = environment())
  nir <- unclass(gasoline$NIR)
  octane <- gasoline$octane
  train <- seq(1, 60, by = 3)
  train <- setdiff(seq_len(60), train)    # 40 rows trained, every third row held out
  held_error <- function(x, xweight, seeds = 1:8) {
    errors <- vapply(seeds, function(seed) {
      set.seed(seed)
      map <- train_xyf(x[train, ], octane[train], grid, window = 5, xweight = xweight)
      predicted <- predict(map, x[-train, ], type = "response")
      sqrt(mean((predicted - octane[-train])^2, na.rm = TRUE))
    }, numeric(1))
    c(mean(errors), sd(errors))
  }
  cat(sprintf("  octane: standard deviation %.3f over the held-out rows\n", sd(octane[-train])))
  for (name in c("raw", "columns centred")) {
    x <- if (name == "raw") nir else sweep(nir, 2L, colMeans(nir[train, ]))
    s <- wcc(x, window = 1)
    s <- s[upper.tri(s)]
    cat(sprintf("  %-16s similarity of all pairs %.3f to %.3f; held-out RMSE of octane", name, min(s), max(s)))
    for (xweight in c(0.5, 0.9)) {
      e <- held_error(x, xweight)
      cat(sprintf(", xweight %.1f: %.3f (sd %.3f)", xweight, e[1], e[2]))
    }
    cat("\n")
  }
} else {
  cat("  (pls is not installed: apt-get install r-cran-pls)\n")
}
