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
# 3. Pairs with missing values: wcc_dist() of 100 to 2000 rows that each miss their own two
#    positions against the same rows complete, and wcc() of 1000 rows of 1000 points of which 200
#    miss their own two; seconds, best of three, and the ratio.
# 4. map_patterns() of 20000 rows of 200 points that each miss two positions drawn at random
#    (about 12500 distinct sets) against the same rows complete.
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

# 3. Masked pairs: wcc_dist on rows that each miss their own two positions against the same rows
#    complete (example data, 100 points, window 5), and wcc of 1000 rows of 1000 points of which
#    200 each miss their own two positions; seconds, best of three, and the ratio.
cat("\n3. Pairs with missing values (seconds, best of three)\n")
best_of <- function(f) min(replicate(3, system.time(f())[["elapsed"]]))
own_two <- function(x, rows = seq_len(nrow(x))) {
  for (i in rows) x[i, sample.int(ncol(x), 2L)] <- NA
  x
}
set.seed(3)
spectra <- example_patterns(per_group = 500, seed = 3)$x
cat(sprintf("  %-44s %8s %8s %6s\n", "", "complete", "masked", "ratio"))
for (n in c(100, 200, 400, 2000)) {
  rows <- spectra[seq_len(n), ]
  gaps <- own_two(rows)
  complete <- best_of(function() wcc_dist(rows, window = 5))
  masked <- best_of(function() wcc_dist(gaps, window = 5))
  cat(sprintf("  %-44s %8.3f %8.3f %6.1f\n", sprintf("wcc_dist, %d rows", n), complete, masked, masked / complete))
}
wide <- matrix(rnorm(1000 * 1000), 1000) + rep(sin(seq_len(1000) / 30), each = 1000)
wide_gaps <- own_two(wide, 1:200)
complete <- best_of(function() wcc(wide, window = 5))
masked <- best_of(function() wcc(wide_gaps, window = 5))
cat(sprintf("  %-44s %8.3f %8.3f %6.1f\n", "wcc, 1000 x 1000, 200 rows missing two", complete, masked, masked / complete))

# 4. map_patterns() of 20000 rows of 200 points (a 10 x 10 map, window 5) with every row missing
#    two positions drawn at random (about 15000 distinct sets of positions), against complete.
cat("\n4. map_patterns() with many distinct sets of missing positions (seconds, best of three)\n")
set.seed(4)
long <- cbind(big, big)
long_map <- train_batch(long[seq(1, nrow(long), by = 20), ], map_grid(10, 10), window = 5, passes = 5)
long_gaps <- own_two(long)
masks <- length(unique(apply(is.na(long_gaps), 1L, function(r) paste(which(r), collapse = ","))))
complete <- best_of(function() map_patterns(long_map, long))
masked <- best_of(function() map_patterns(long_map, long_gaps))
cat(sprintf("  %d distinct sets: complete %.3f, masked %.3f, ratio %.1f\n", masks, complete, masked, masked / complete))
