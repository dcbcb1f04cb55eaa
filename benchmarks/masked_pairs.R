# Pairs with missing values against the same rows complete, in the same run: wcc_dist() of 100 to
# 2000 rows of 100 points that each miss their own two positions, and wcc() of 1000 rows of 1000
# points of which 200 miss their own two (window 5); seconds, best of three, and the ratio.
#   Rscript benchmarks/masked_pairs.R [library folder] [largest number of rows] [calls]
# (the package as installed there, e.g. build/rlib; by default the one R finds). With "calls" the
# wcc_dist rows are timed again with every wacdists and wccassign call told to read 0 rows: what
# is left is what R and .C cost around the library's work (the copies .C makes of each pattern
# vector it is given, the masked copies, the garbage).
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[1])) args[1] else NULL
largest <- if (length(args) >= 2L) as.integer(args[2]) else 2000L
suppressPackageStartupMessages(library(kelvara, lib.loc = lib))
best_of <- function(f) min(replicate(3, system.time(f())[["elapsed"]]))
own_two <- function(x, rows = seq_len(nrow(x))) {
  for (i in rows) x[i, sample.int(ncol(x), 2L)] <- NA
  x
}
set.seed(3)
spectra <- example_patterns(per_group = 500, seed = 3)$x
cat(sprintf("%-44s %8s %8s %6s  %s\n", "", "complete", "masked", "ratio", "checksum"))
for (n in c(100, 400, 2000)[c(100, 400, 2000) <= largest]) {
  rows <- spectra[seq_len(n), ]
  gaps <- own_two(rows)
  complete <- best_of(function() wcc_dist(rows, window = 5))
  masked <- best_of(function() wcc_dist(gaps, window = 5))
  cat(sprintf("%-44s %8.3f %8.3f %6.1f  %.17g\n", sprintf("wcc_dist, %d rows", n), complete, masked,
              masked / complete, sum(wcc_dist(gaps, window = 5))))
}
if (length(args) >= 3L && args[3] == "calls") {
  kelvara_ns <- asNamespace("kelvara")
  zero_rows <- list(
    c_norms_by_row = function(x_by_row, nrows, npoints, weights, width) {
      .C("wacdists", x_by_row, 0L, as.integer(npoints), weights, width, results = double(nrows),
         NAOK = TRUE, PACKAGE = "kelvara")$results
    },
    c_assign_by_row = function(x_by_row, x_norms, codes_by_row, code_norms, ncodes, weights, width, npoints) {
      nobj <- length(x_norms)
      out <- .C("wccassign", x_by_row, x_norms, codes_by_row, code_norms, width, weights,
                winners = integer(nobj), best_wcc = double(nobj), 0L, as.integer(npoints),
                as.integer(ncodes), NAOK = TRUE, PACKAGE = "kelvara")
      no_unit(list(unit = out$winners, similarity = out$best_wcc))
    })
  for (name in names(zero_rows)) {
    f <- zero_rows[[name]]
    environment(f) <- kelvara_ns
    unlockBinding(name, kelvara_ns)
    assign(name, f, envir = kelvara_ns)
  }
  cat("\nthe same with every library call reading 0 rows\n")
  for (n in c(100, 400, 2000)[c(100, 400, 2000) <= largest]) {
    rows <- spectra[seq_len(n), ]
    set.seed(n)
    gaps <- own_two(rows)
    complete <- best_of(function() wcc_dist(rows, window = 5))
    masked <- suppressWarnings(best_of(function() wcc_dist(gaps, window = 5)))
    cat(sprintf("%-44s %8.3f %8.3f %6.1f\n", sprintf("wcc_dist, %d rows", n), complete, masked, masked / complete))
  }
  quit(save = "no")
}
wide <- matrix(rnorm(1000 * 1000), 1000) + rep(sin(seq_len(1000) / 30), each = 1000)
wide_gaps <- own_two(wide, 1:200)
complete <- best_of(function() wcc(wide, window = 5))
masked <- best_of(function() wcc(wide_gaps, window = 5))
cat(sprintf("%-44s %8.3f %8.3f %6.1f  %.17g\n", "wcc, 1000 x 1000, 200 rows missing two", complete, masked,
            masked / complete, sum(wcc(wide_gaps, window = 5))))
