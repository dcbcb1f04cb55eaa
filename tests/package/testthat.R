# Runs the package's testthat files against the installed package, all of them or the one given
# (a path, or a name in tests/testthat): Rscript testthat.R <library> [<test file>]
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[1]), .libPaths()))
here <- dirname(normalizePath(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))))
tests <- file.path(here, "..", "testthat")
library(testthat)
# parallel draws its cluster port from R's RNG when it loads; loaded here, before any test sets a
# seed, it draws a port of its own in each process, so test files run side by side do not meet.
invisible(loadNamespace("parallel"))
result <- if (length(args) >= 2L) {
  file <- if (file.exists(args[2])) args[2] else file.path(tests, args[2])
  test_file(normalizePath(file, mustWork = TRUE), package = "kelvara", load_package = "installed",
            reporter = "summary", stop_on_failure = FALSE)
} else {
  test_dir(tests, package = "kelvara", load_package = "installed", reporter = "summary",
           stop_on_failure = FALSE)
}
result <- as.data.frame(result)
failed <- sum(result$failed) + sum(result$error)
cat(sprintf("package tests: %d passed, %d failed\n", sum(result$passed), failed))
quit(status = if (failed > 0) 1 else 0)
