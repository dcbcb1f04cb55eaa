# Runs the package's testthat suite against the installed package: Rscript testthat.R <library>
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[1]), .libPaths()))
here <- dirname(normalizePath(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))))
library(testthat)
result <- as.data.frame(test_dir(file.path(here, "..", "testthat"), package = "kelvara",
                                 load_package = "installed", reporter = "summary",
                                 stop_on_failure = FALSE))
failed <- sum(result$failed) + sum(result$error)
cat(sprintf("package tests: %d passed, %d failed\n", sum(result$passed), failed))
quit(status = if (failed > 0) 1 else 0)
