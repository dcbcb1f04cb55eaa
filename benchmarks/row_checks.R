# Seconds that map_patterns() spends looking over 1e5 x 1000 rows of example_patterns() before and
# after mapping them: the rows' check (check_newdata) and the look for missing values after the
# mapping (missing_limit, given a fit whose chunks found none), median of five. Run it on two
# installed libraries to compare them.
#   Rscript benchmarks/row_checks.R <library folder with kelvara installed>
args <- commandArgs(trailingOnly = TRUE)
library(kelvara, lib.loc = args[1])
internal <- asNamespace("kelvara")
set.seed(1)
map <- internal$check_map(train_map(example_patterns(per_group = 150, npoints = 1000, seed = 1)$x,
                                    map_grid(20, 20, "hexagonal"), window = 1, phases = 1, passes = 1))
x <- example_patterns(per_group = 25000, npoints = 1000, seed = 2)$x
fit <- list(unit = rep(1L, nrow(x)), similarity = rep(1, nrow(x)), missing = FALSE)
seconds <- replicate(5, system.time({
  internal$check_newdata(x, map)
  internal$missing_limit(fit, x, 0.3, "newdata")
})[["elapsed"]])
cat(sprintf("checks of 1e5 x 1000 rows: median %.3f s, least %.3f s\n", median(seconds), min(seconds)))
