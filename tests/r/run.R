# Runs one testthat file against a freshly built kelvara.so: Rscript run.R <kelvara.so> <test file>
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2L)
Sys.setenv(KELVARA_SO = normalizePath(args[[1]], mustWork = TRUE))
library(testthat)
result <- as.data.frame(test_file(args[[2]], reporter = "summary", stop_on_failure = TRUE))
if (any(result$failed > 0) || any(result$error)) quit(status = 1)
