# One serial pass of train_batch against the library's bare winner search over the same rows (one
# wccassign call over all of them, norms given), in the same run; and the profile of a run.
#   Rscript benchmarks/batch_pass.R <library> [rows points passes repeats]
# <library> is the folder kelvara is installed in (build/rlib after scripts/install_package.sh).
# A pass's time is the difference between runs of 1 + passes and of 1 pass, over the passes: the
# set-up and the final mapping drop out. Medians over the repeats.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
number <- function(i, default) if (length(args) >= i) as.numeric(args[i]) else default
nrows <- number(2, 20000); npoints <- number(3, 1000); passes <- number(4, 5); repeats <- number(5, 3)
x <- example_patterns(per_group = ceiling(nrows / 4), npoints = npoints, shift = 10, seed = 1)$x[seq_len(nrows), ]
grid <- map_grid(10, 10)
seconds <- function(expr) system.time(expr)[["elapsed"]]
# the process's minor page faults so far: fresh memory that a run touches first
page_faults <- function() as.numeric(strsplit(readLines("/proc/self/stat"), " ")[[1L]][10L])
norms <- wcc_norms(x, 20)
codes <- x[round(seq(1, nrows, length.out = 100)), ]
code_norms <- wcc_norms(codes, 20)
by_row <- as.double(t(x))
weights <- lag_weights(20)
search <- function() kelvara:::c_assign_by_row(by_row, norms, as.double(t(codes)), code_norms, 100L, weights, 20L, npoints)
bare <- one <- many <- faults_one <- faults_many <- numeric(repeats)
for (r in seq_len(repeats)) {
  bare[r] <- seconds(search())
  before <- page_faults()
  set.seed(1); one[r] <- seconds(train_batch(x, grid, 20, passes = 1))
  faults_one[r] <- page_faults() - before
  set.seed(1); many[r] <- seconds(train_batch(x, grid, 20, passes = 1 + passes))
  faults_many[r] <- page_faults() - before - faults_one[r]
}
pass <- (median(many) - median(one)) / passes
cat(sprintf("%d rows of %d points, 10 x 10 map, window 20; medians of %d runs; load average %s\n",
            nrows, npoints, repeats, paste(readLines("/proc/loadavg"), collapse = "")))
cat(sprintf("bare winner search (one wccassign call) %.3f s; serial pass %.3f s; pass / search %.2f\n",
            median(bare), pass, pass / median(bare)))
cat(sprintf("page faults per pass %.0f (%.0f MB of fresh memory touched)\n",
            (median(faults_many) - median(faults_one)) / passes,
            (median(faults_many) - median(faults_one)) / passes * 4096 / 2^20))
profile <- tempfile()
Rprof(profile)
set.seed(1); map <- train_batch(x, grid, 20, passes = passes)
Rprof(NULL)
times <- summaryRprof(profile)$by.total
wanted <- c("train_batch", "batch_summary", "batch_sums", "chunk_winners", "add_level_sums", "level_parts", "move_level_sums", "cut_levels", "keep_level_cuts",
            "rowsum", "t", "column_distances", "c_norms_by_row", "add_level_total", "gc", "batch_codes",
            "batch_winners")
cat(sprintf("profile of a run of %d passes (s, total time in each function):\n", passes))
print(times[intersect(sprintf("\"%s\"", wanted), rownames(times)), "total.time", drop = FALSE])
