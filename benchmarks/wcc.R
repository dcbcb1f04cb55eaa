# Speed of wcc() against map_patterns() on the same rows, in multiply-adds per second: a pair of
# patterns of npoints values under a window of width w costs npoints * (2 w - 1) multiply-adds.
# Each timing is the best of a few runs, taken alternately in the same session.
#   Rscript benchmarks/wcc.R [<library folder with kelvara installed>]
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) library(kelvara, lib.loc = args[1]) else library(kelvara)

patterns <- example_patterns(per_group = 250, seed = 1)      # 1000 rows of 100 points
x <- patterns$x
grids <- list("10 x 10" = map_grid(10, 10, "hexagonal"), "20 x 20" = map_grid(20, 20, "hexagonal"))
repeats <- 3L
internal <- asNamespace("kelvara")

# The way wcc() worked before, for the same-run ratio: two wccassign calls per row of y (its code
# and the negated code, each over all rows of x), the pairs left at 0 one wccdist at a time.
two_calls_per_code <- function(x, width) {
  lags <- internal$check_window(width, ncol(x))
  norms <- internal$row_norms(x, lags$weights, lags$width)
  x_by_row <- as.double(t(x))
  result <- matrix(NA_real_, nrow(x), nrow(x))
  for (j in seq_len(nrow(x))) {
    code <- x[j, , drop = FALSE]
    above <- internal$c_assign_by_row(x_by_row, norms, as.double(code), norms[j], 1L, lags$weights,
                                      lags$width, ncol(x))$similarity
    below <- internal$c_assign_by_row(x_by_row, norms, -as.double(code), norms[j], 1L, lags$weights,
                                      lags$width, ncol(x))$similarity
    above[is.na(above)] <- 0                  # no similarity above 0
    below[is.na(below)] <- 0
    result[, j] <- above - below
  }
  result
}
best_time <- function(f) min(vapply(seq_len(repeats), function(i) system.time(f())[["elapsed"]], 0))

rows <- list()
for (width in c(1L, 5L, 20L)) {
  per_pair <- ncol(x) * (2 * width - 1)
  for (name in names(grids)) {
    set.seed(1)
    map <- train_map(x, grids[[name]], window = width, passes = 1, rate = 0)
    ncodes <- nrow(map$codes)
    mapping <- best_time(function() map_patterns(map, x))
    against_codes <- best_time(function() wcc(x, map$codes, window = width))
    rows[[length(rows) + 1L]] <- data.frame(
      width = width, what = c(sprintf("map_patterns, %s map", name), sprintf("wcc(x, codes of %s)", name)),
      seconds = c(mapping, against_codes),
      madds_per_ns = c(nrow(x) * ncodes * per_pair / mapping, nrow(x) * ncodes * per_pair / against_codes) / 1e9)
  }
  whole <- best_time(function() wcc(x, window = width))
  before <- best_time(function() two_calls_per_code(x, width))
  rows[[length(rows) + 1L]] <- data.frame(
    width = width, what = c("wcc(x), 1000 x 1000", "two calls per code, 1000 x 1000"),
    seconds = c(whole, before), madds_per_ns = nrow(x)^2 * per_pair / c(whole, before) / 1e9)
}
result <- do.call(rbind, rows)
result$seconds <- round(result$seconds, 3)
result$madds_per_ns <- round(result$madds_per_ns, 2)
print(result, row.names = FALSE)
cat(sprintf("dist(x) on the same rows: %.3f s\n", best_time(function() stats::dist(x))))
