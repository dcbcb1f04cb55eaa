# How soon map_patterns stops after an interrupt: a child R maps 40000 rows of 1000 points on a
# 10 x 10 map (about 20 s of work); two seconds in, this process sends it SIGINT, and the child
# reports when the interrupt reached it.
#   Rscript benchmarks/interrupt.R [library]
args <- commandArgs(TRUE)
lib <- if (length(args)) args[1] else .libPaths()[1]
folder <- tempfile("interrupt")
dir.create(folder)
child <- file.path(folder, "child.R")
writeLines(c(
  sprintf('library(kelvara, lib.loc = "%s")', lib),
  'set.seed(1)',
  'x <- rnorm(40000 * 1000); dim(x) <- c(40000L, 1000L)',
  'map <- train_map(x[1:400, ], map_grid(10, 10), window = 20, passes = 1)',
  sprintf('writeLines(as.character(Sys.getpid()), "%s")', file.path(folder, "pid")),
  'r <- tryCatch(map_patterns(map, x), interrupt = function(e) NULL)',
  sprintf('writeLines(format(as.double(Sys.time()), digits = 15), "%s")', file.path(folder, "stopped"))),
  child)
system2(file.path(R.home("bin"), "Rscript"), shQuote(child), wait = FALSE)
while (!file.exists(file.path(folder, "pid"))) Sys.sleep(0.05)
Sys.sleep(2)
sent <- as.double(Sys.time())
tools::pskill(as.integer(readLines(file.path(folder, "pid"))), tools::SIGINT)
while (!file.exists(file.path(folder, "stopped")) || !length(readLines(file.path(folder, "stopped")))) Sys.sleep(0.01)
cat(sprintf("map_patterns stopped %.3f s after the interrupt\n", as.double(readLines(file.path(folder, "stopped"))) - sent))
