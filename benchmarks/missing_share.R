# How far may a row's missing share go before its mapping stops meaning what a complete row's
# does? Under the missing-value rule a row compared on fewer positions scores higher, while it
# lands less often on its complete row's unit.
#   Rscript benchmarks/missing_share.R [cores]   (with kelvara installed, e.g. by scripts/main.sh)
# Data: example_patterns with 441 points (four groups of two peaks, shift 6, 160 rows), a 6 x 5
# hexagonal map at window 20 trained on the complete rows (seeds 1 to 4). In every row one
# contiguous stretch of the given share is removed (4 draws per seed), the rows are mapped with
# no limit (max_missing = 1) and with the default limit, and the table gives: without a limit, the
# mean similarity of the mapped rows, the share on the complete row's unit and on it or a grid
# neighbour; with the default, the share of rows mapped and of those on the complete row's unit.
suppressPackageStartupMessages(library(kelvara))
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
patterns <- example_patterns(per_group = 40, npoints = 441, shift = 6, seed = 1)
x <- patterns$x
grid <- map_grid(6, 5, "hexagonal")
neighbours <- abs(grid$distances - 1) < 1e-9 | grid$distances == 0
shares <- c(0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.97)
one_stretch <- function(x, share) {
  count <- round(share * ncol(x))
  if (count == 0) return(x)
  for (i in seq_len(nrow(x))) x[i, sample.int(ncol(x) - count + 1L, 1L) + seq_len(count) - 1L] <- NA
  x
}
results <- parallel::mclapply(1:4, function(seed) {
  set.seed(seed)
  map <- train_map(x, grid, window = 20)
  home <- map_patterns(map, x)$unit
  out <- NULL
  for (share in shares) for (draw in 1:4) {
    set.seed(100 * draw + seed)
    gaps <- one_stretch(x, share)
    mapped <- suppressMessages(map_patterns(map, gaps, max_missing = 1))
    limited <- suppressMessages(map_patterns(map, gaps))
    out <- rbind(out, data.frame(share = share, similarity = mean(mapped$similarity, na.rm = TRUE),
                                 same = mean(mapped$unit == home, na.rm = TRUE),
                                 near = mean(neighbours[cbind(home, mapped$unit)], na.rm = TRUE),
                                 kept = mean(!is.na(limited$unit)),
                                 kept_same = if (any(!is.na(limited$unit))) mean(limited$unit == home, na.rm = TRUE) else NA))
  }
  out
}, mc.cores = cores)
table <- aggregate(cbind(similarity, same, near, kept) ~ share, data = do.call(rbind, results), FUN = mean)
kept_same <- tapply(do.call(rbind, results)$kept_same, do.call(rbind, results)$share, mean, na.rm = TRUE)
cat("                no limit (max_missing = 1)                              default (max_missing = 0.3)\n")
cat("missing share  mean similarity  on the complete row's unit  (or a neighbour)  rows mapped  on that unit\n")
cat(sprintf("%12.0f%% %16.3f %27.2f %17.2f %12.2f %13s\n", 100 * table$share, table$similarity, table$same, table$near,
            table$kept, ifelse(is.nan(kept_same), "-", sprintf("%.2f", kept_same))), sep = "")
