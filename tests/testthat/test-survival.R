# Thousands of random garbage calls in a child R process (garbage-calls.R): whatever they are
# given, the functions may raise errors but never take R down.

test_that("random garbage calls to every function leave the child R process alive", {
  seed <- 20261222L
  ncalls <- 5000L
  script <- test_path("garbage-calls.R")
  lib <- dirname(getNamespaceInfo("kelvara", "path"))
  rscript <- file.path(R.home("bin"), "Rscript")
  # R_TESTS, set by R CMD check, names a start-up file the child must not look for
  output <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script), shQuote(lib), seed, ncalls, 25),
                                     stdout = TRUE, stderr = TRUE, env = "R_TESTS=", timeout = 120))
  status <- attr(output, "status")
  last <- utils::tail(output, 1L)
  survived <- is.null(status) && length(last) == 1L && grepl("^survived [0-9]+ calls", last)
  expect(survived, sprintf("the child R died (exit status %s) in garbage calls with seed %d (of %d); its last lines:\n%s",
                           if (is.null(status)) 0 else status, seed, ncalls,
                           paste(utils::tail(output, 5L), collapse = "\n")))
  if (survived) {
    made <- as.integer(sub("^survived ([0-9]+) calls.*", "\\1", last))
    expect(made >= 1000L, sprintf("only %d garbage calls were made in the time allowed (seed %d)", made, seed))
  }
})
