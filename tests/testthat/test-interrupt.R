# The user's interrupt stops a long training: a child R process trains a map that would run for
# minutes, receives SIGINT a second after the training started, and must see R's interrupt
# condition soon after, with its data as it was and its random state as the first codes' draw
# left it: the trainer's draws are not saved back, as after the trainer's own failure.

child_script <- '
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
x <- example_patterns(per_group = 100, seed = 1)$x      # 400 x 100
copy <- x + 0
grid <- map_grid(6, 5, "hexagonal")
set.seed(3)
invisible(sample.int(nrow(x), nrow(grid$coords)))  # the draw of the first codes (all rows are distinct)
seed <- .Random.seed
set.seed(3)
# the shell notes when it sends the signal, then sends it
system(sprintf("(sleep 1; date +%%s.%%N > \'%s\'; kill -INT %d) &", args[3], Sys.getpid()))
result <- tryCatch({
  # its first progress mark shows that the trainer was running when the signal came
  train_map(x, grid, window = 20, passes = c(20000, 1), phases = 2, progress = TRUE)
  "finished"
}, interrupt = function(condition) "interrupted")
stopped <- as.numeric(Sys.time())
kept <- c(seed = identical(.Random.seed, seed), data = identical(x, copy))
set.seed(4)
after <- train_map(x[1:40, ], map_grid(2, 2), window = 5, passes = c(2, 2))
saveRDS(list(result = result, stopped = stopped, kept = kept, after = after), args[2])
'

test_that("SIGINT stops a long training within a second; nothing of the trainer's run is kept", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  results <- tempfile(fileext = ".rds")
  sent <- tempfile()
  on.exit(unlink(c(script, results, sent)))
  writeLines(child_script, script)
  lib <- dirname(getNamespaceInfo("kelvara", "path"))
  rscript <- file.path(R.home("bin"), "Rscript")
  # uninterrupted, the training would run for minutes; the timeout only ends a broken run
  output <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script), shQuote(lib),
                                                shQuote(results), shQuote(sent)),
                                     stdout = TRUE, stderr = TRUE, env = "R_TESTS=", timeout = 100))
  expect(file.exists(results), sprintf("the child R ended (status %s) without its results:\n%s",
                                       format(attr(output, "status")), paste(output, collapse = "\n")))
  child <- readRDS(results)
  expect_identical(child$result, "interrupted")
  # the phase's label, then the library's first mark; an interrupted phase is never closed
  expect_match(output[1L], "^ordering phase 1 of 2, 20000 passes: 0%")
  expect_false(any(grepl("100%", output)))
  expect_identical(child$kept, c(seed = TRUE, data = TRUE))
  lag <- child$stopped - as.numeric(readLines(sent))
  expect(lag < 1, sprintf("the training stopped %.2f s after the signal", lag))
  # the library works on after the interrupt, from the random state the seed gives
  x <- example_patterns(per_group = 100, seed = 1)$x
  set.seed(4)
  expect_identical(child$after, train_map(x[1:40, ], map_grid(2, 2), window = 5, passes = c(2, 2)))
})
