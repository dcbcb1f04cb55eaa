# Computes the same results through one kelvara library, given as a shared object to dyn.load or
# as a library folder to load the package from. Both are named "kelvara", so each runs in its
# own R process: Rscript compute.R <kelvara.so | library folder> <inputs.rds> <results.rds>
args <- commandArgs(trailingOnly = TRUE)
if (grepl("\\.so$", args[1])) dyn.load(args[1]) else library(kelvara, lib.loc = args[1])
inputs <- readRDS(args[2])

c_call <- function(...) {
  out <- NULL
  utils::capture.output(out <- .C(..., NAOK = TRUE, PACKAGE = "kelvara"))
  out
}
norms <- function(m, w) c_call("wacdists", as.double(t(m)), nrow(m), ncol(m), w, length(w),
                               r = double(nrow(m)))$r

results <- list()
results$cross <- vapply(inputs$cross, function(row) {
  c_call("wccdist", row$x, row$y, length(row$x), row$weights, row$width, r = double(1))$r
}, double(1))
results$auto <- vapply(inputs$auto, function(row) {
  c_call("wacdist", row$x, length(row$x), row$weights, row$width, r = double(1))$r
}, double(1))

x <- inputs$x
w <- inputs$weights
ncodes <- nrow(inputs$codes)
set.seed(inputs$seed)
results$online <- c_call("WCC_onlineSOM", as.double(t(x)), codes = as.double(t(inputs$codes)),
                         inputs$unitdist, c(0.3, 0.01), 3, length(w), w, a = double(nrow(x)),
                         b = double(ncodes), changes = double(4), nrow(x), ncol(x), ncodes, 4L)
for (entry in c("WCCXYF_Eucl", "WCCXYF_Tani")) {
  set.seed(inputs$seed)
  results[[entry]] <- c_call(entry, as.double(t(x)), as.double(t(inputs$y)),
                             xcodes = as.double(t(inputs$codes)), ycodes = as.double(t(inputs$ycodes)),
                             inputs$unitdist, c(0.3, 0.01), 3, 0.6, length(w), w,
                             a = double(nrow(x)), b = double(ncodes), changes = double(8),
                             xd = double(ncodes), yd = double(ncodes),
                             nrow(x), ncol(x), ncol(inputs$y), ncodes, 4L)
}
codes <- matrix(results$online$codes, ncodes, byrow = TRUE)
results$assign <- c_call("wccassign", as.double(t(x)), norms(x, w), as.double(t(codes)),
                         norms(codes, w), length(w), w, u = integer(nrow(x)),
                         s = double(nrow(x)), nrow(x), ncol(x), ncodes)
if (!grepl("\\.so$", args[1])) {
  # and the package's own functions on the same run
  grid <- kelvara::map_grid(3, 2)
  set.seed(inputs$seed)
  map <- kelvara::train_map(x, grid, window = w, passes = 4, rate = c(0.3, 0.01), radius = 3,
                            codes = inputs$codes, phases = 1)
  results$package_codes <- map$codes
  results$package_mapping <- kelvara::map_patterns(map, x)
}
saveRDS(results, args[3])
