# Time and peak memory of the window check, wcc_dist and cluster_units at the sizes where they
# used to grow out of bounds, one call per child process:
#   Rscript benchmarks/analysis.R all build/rlib [other library to compare]
# runs every case as `/usr/bin/time -v Rscript benchmarks/analysis.R <case> <library>` and prints
# its seconds (the call alone), the most memory R's heap held during the call beyond what it held
# before (from gc(reset = TRUE) and gc()'s "max used"), the size of the result, and the process's
# maximum resident set (which counts making the data too: a 100 x 100 map's grid alone holds
# 800 MB). A second library (the package as it was) adds its figures. Under a memory limit:
#   (ulimit -v 7969177; Rscript benchmarks/analysis.R wcc_dist_30000x5 build/rlib)   # 7.6 GB
args <- commandArgs(TRUE)
case <- args[1]
lib <- args[2]
script <- sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))

cases <- c("baseline", "window_1e4x100", "window_1e6x1000", "window_1e6x100_touching", "window_1e6_dips",
           "wcc_dist_8000x20", "wcc_dist_30000x5", "cluster_100x100", "contiguous_20x20",
           "contiguous_40x20", "contiguous_40x40", "contiguous_100x100")
skip_old <- c("window_1e6x1000", "window_1e6x100_touching", "wcc_dist_30000x5", "contiguous_100x100")

if (case == "all") {
  run <- function(case, lib) {
    out <- suppressWarnings(system2("/usr/bin/time", c("-v", "Rscript", "--vanilla", script, case, lib),
                                    stdout = TRUE, stderr = TRUE))
    line <- grep(" s ", out, value = TRUE)
    seconds <- sub(".* ([0-9.]+) s .*", "\\1", line)
    during <- sub(".* s (.*)$", "\\1", line)
    peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", out, value = TRUE))) / 1024
    failed <- grep("^Error|cannot allocate", out, value = TRUE)
    sprintf("%-26s %8s s %-40s rss %6.0f MB %s", case, if (length(seconds)) seconds else "-",
            if (length(during)) during else "", peak, if (length(failed)) failed[1] else "")
  }
  for (library in args[-1]) {
    cat("library", library, "\n")
    for (case in cases) {
      if (library != lib && case %in% skip_old) next
      cat(run(case, library), "\n")
    }
  }
  quit()
}

library(kelvara, lib.loc = lib)
set.seed(1)
# a map of given codes: training at rate 0 keeps them
map_of <- function(xdim, ydim, npoints) {
  codes <- matrix(stats::rnorm(xdim * ydim * npoints), xdim * ydim)
  train_map(codes, map_grid(xdim, ydim, "hexagonal"), window = 3, passes = 1, phases = 1, rate = 0, codes = codes)
}
touching <- function(width) c(1, 0.5, double(width - 2))
input <- switch(case,
  baseline = NULL,
  window_1e4x100 = list(touching(100), 1e4),
  window_1e6x1000 = list(touching(1000), 1e6),
  # a curve scaled to stay a hair above 0 at its minimum, with no zero weights to drop: the
  # samples cannot prove it positive, so the band is factored
  window_1e6x100_touching = local({
    w <- stats::runif(99, -1, 1) / seq_len(99)
    curve <- 1 + 2 * Re(stats::fft(c(0, w, double(2^22 - 100))))
    list(c(1, w / (1 - min(curve) + 1e-9)), 1e6)
  }),
  window_1e6_dips = list(c(1, 0.5 + 1e-12), 1e6),
  wcc_dist_8000x20 = matrix(stats::rnorm(8000 * 20), 8000),
  wcc_dist_30000x5 = matrix(stats::rnorm(30000 * 5), 30000),
  cluster_100x100 = , contiguous_100x100 = map_of(100, 100, 10),
  contiguous_20x20 = map_of(20, 20, 10),
  contiguous_40x20 = map_of(40, 20, 10),
  contiguous_40x40 = map_of(40, 40, 10),
  stop("unknown case ", case))
before <- sum(gc(reset = TRUE)[, 2L])
started <- proc.time()[["elapsed"]]
result <- if (startsWith(case, "window")) {
  kelvara:::definite_window(input[[1]], input[[2]])
} else if (startsWith(case, "wcc_dist")) {
  wcc_dist(input, 5)
} else if (startsWith(case, "cluster")) {
  cluster_units(input, 10)
} else if (startsWith(case, "contiguous")) {
  cluster_units(input, 10, contiguous = TRUE)
}
seconds <- proc.time()[["elapsed"]] - started
during <- sum(gc()[, 6L]) - before
cat(sprintf("%s %s %.2f s heap +%.0f MB for a result of %.0f MB\n", case, if (is.logical(result)) result else "",
            seconds, during, as.numeric(utils::object.size(result)) / 2^20))
