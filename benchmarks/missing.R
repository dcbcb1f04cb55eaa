# Rows with missing values against the complete rows: do they map to the same unit, and what
# does the rule cost?
#   Rscript benchmarks/missing.R [cores]   (with kelvara installed, e.g. by scripts/main.sh)
# 1. The example data (four groups, shift 6, 160 rows) on 6 x 5 hexagonal maps trained on the
#    complete rows (seeds 1 to 4) at windows 1, 5 and 20. In every row a share of its positions
#    is removed, either scattered at random or as one contiguous stretch (a masked region), and
#    the rows are mapped again: the share mapped to the unit of their complete row, and to that
#    unit or one of its grid neighbours (mean over seeds and over 4 draws of the gaps).
# 2. Cost: map_patterns() of 20000 rows of 100 points on a 10 x 10 map (window 5) with no value
#    missing, with every row missing the same two positions (one group), and with 2 % of the
#    rows each missing its own position; seconds, best of three.
suppressPackageStartupMessages(library(kelvara))
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 1L
patterns <- example_patterns(per_group = 40, shift = 6, seed = 1)
x <- patterns$x
grid <- map_grid(6, 5, "hexagonal")
neighbours <- abs(grid$distances - 1) < 1e-9 | grid$distances == 0

with_gaps <- function(x, share, contiguous) {
  count <- max(1L, round(share * ncol(x)))
  for (i in seq_len(nrow(x))) {
    gone <- if (contiguous) sample.int(ncol(x) - count + 1L, 1L) + seq_len(count) - 1L else sample.int(ncol(x), count)
    x[i, gone] <- NA
  }
  x
}

tasks <- expand.grid(window = c(1, 5, 20), seed = 1:4)
results <- parallel::mclapply(seq_len(nrow(tasks)), function(k) {
  set.seed(tasks$seed[k])
  map <- train_map(x, grid, window = tasks$window[k])
  home <- map_patterns(map, x)$unit
  out <- NULL
  for (contiguous in c(FALSE, TRUE)) for (share in c(0.02, 0.05, 0.10, 0.20)) for (draw in 1:4) {
    set.seed(100 * draw + tasks$seed[k])
    unit <- map_patterns(map, with_gaps(x, share, contiguous))$unit
    out <- rbind(out, data.frame(window = tasks$window[k], gaps = if (contiguous) "one stretch" else "scattered",
                                 share = share, same = mean(unit == home, na.rm = TRUE),
                                 near = mean(neighbours[cbind(home, unit)], na.rm = TRUE)))
  }
  out
}, mc.cores = cores)
results <- do.call(rbind, results)
cat("1. Rows with a share of positions missing: mapped to the complete row's unit (and to it or a neighbour)\n")
summary_table <- aggregate(cbind(same, near) ~ gaps + share + window, data = results, FUN = mean)
summary_table <- summary_table[order(summary_table$gaps, summary_table$share, summary_table$window), ]
cat(sprintf("%-12s %6s %s\n", "gaps", "share", paste(sprintf("%17s", paste("window", c(1, 5, 20))), collapse = "")))
for (g in unique(summary_table$gaps)) for (s in unique(summary_table$share)) {
  rows <- summary_table[summary_table$gaps == g & summary_table$share == s, ]
  cat(sprintf("%-12s %5.0f%% %s\n", g, 100 * s,
              paste(sprintf("%8.3f (%5.3f)", rows$same, rows$near), collapse = " ")))
}

cat("\n2. Cost of map_patterns() on 20000 rows (seconds, best of three)\n")
set.seed(2)
big <- example_patterns(per_group = 5000, seed = 3)$x
big_map <- train_batch(big[seq(1, nrow(big), by = 20), ], map_grid(10, 10), window = 5, passes = 5)
time_of <- function(rows) min(replicate(3, system.time(map_patterns(big_map, rows))[["elapsed"]]))
shared <- big
shared[, c(10, 60)] <- NA
own <- big
some <- seq(1, nrow(big), by = 50)
own[cbind(some, sample.int(ncol(big), length(some), replace = TRUE))] <- NA
cat(sprintf("  %-38s %6.2f\n", c("no value missing", "every row missing positions 10 and 60",
                                  "2 % of rows each missing its own"),
            c(time_of(big), time_of(shared), time_of(own))), sep = "")
