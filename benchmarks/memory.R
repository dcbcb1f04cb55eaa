# Peak memory of one call on 200000 rows of 1000 points (1.6 GB of data), one call per process:
#   for case in baseline map_patterns map_quality predict wcc_norms train_map train_xyf; do
#     /usr/bin/time -v Rscript benchmarks/memory.R $case build/rlib 2>&1 | grep -E "Maximum resident| s$"
#   done
# 'baseline' makes the data and the two small maps and calls nothing: R and the data alone.
# 'baseline_missing' and 'map_patterns_missing' set one value of every row to NA first (in place).
args <- commandArgs(TRUE)
library(kelvara, lib.loc = if (length(args) >= 2L) args[2] else NULL)
set.seed(1)
x <- stats::rnorm(200000 * 1000)
dim(x) <- c(200000L, 1000L)                       # made without a second copy
rows <- x[1:400, ]
group <- factor(rep(c("a", "b"), 200))
map <- train_map(rows, map_grid(5, 4), window = 5, passes = 1)
xyf <- train_xyf(rows, group, map_grid(5, 4), window = 5, passes = 1)
rm(rows)
if (grepl("_missing$", args[1])) x[cbind(seq_len(nrow(x)), sample.int(ncol(x), nrow(x), replace = TRUE))] <- NA
invisible(gc())
started <- proc.time()[["elapsed"]]
result <- switch(args[1],
  baseline = NULL,
  baseline_missing = NULL,
  map_patterns_missing = map_patterns(map, x),
  map_patterns = map_patterns(map, x),
  map_quality = map_quality(map, x),
  predict = predict(xyf, x),
  wcc_norms = wcc_norms(x, 5),
  train_map = train_map(x, map_grid(5, 4), window = 5, passes = c(1, 1)),
  train_xyf = train_xyf(x, factor(rep(c("a", "b"), 100000)), map_grid(5, 4), window = 5, passes = 1),
  stop("unknown case ", args[1]))
cat(sprintf("%s %.1f s\n", args[1], proc.time()[["elapsed"]] - started))
