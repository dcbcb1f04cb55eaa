# Trains an unsupervised WCC map on the example data through .C and shows where each group lands.
# Rscript examples/train_map.R build/kelvara.so
args <- commandArgs(trailingOnly = TRUE)
so <- if (length(args)) args[1] else "build/kelvara.so"
dyn.load(so)
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))),
                 "example_data.R"))

patterns <- example_patterns()
x <- patterns$x
rows <- 4L; cols <- 4L; ncodes <- rows * cols
unitdist <- as.matrix(dist(expand.grid(seq_len(cols), seq_len(rows))))
width <- 20L
weights <- 1 - (0:(width - 1)) / width
niter <- 50L

set.seed(7)
codes <- x[sample(nrow(x), ncodes), ]
cat("training a", rows, "x", cols, "map on", nrow(x), "patterns of", ncol(x), "points\n")
fit <- .C("WCC_onlineSOM", as.double(t(x)), codes = as.double(t(codes)), as.double(unitdist),
          c(0.05, 0.01), 2.5, width, weights, data_acors = double(nrow(x)),
          code_acors = double(ncodes), changes = double(niter), nrow(x), ncol(x), ncodes, niter)

map <- .C("wccassign", as.double(t(x)), fit$data_acors, fit$codes, fit$code_acors, width,
          weights, winners = integer(nrow(x)), best_wcc = double(nrow(x)), nrow(x), ncol(x),
          ncodes)
cat(sprintf("change per pass: %.3g (first) to %.3g (last)\n", fit$changes[1], fit$changes[niter]))
cat("patterns per unit and their groups:\n")
unit <- factor(map$winners, levels = seq_len(ncodes))
tab <- table(unit, patterns$group)
out <- data.frame(unit = seq_len(ncodes), count = as.vector(table(unit)),
                  groups = apply(tab, 1, function(n) paste(ifelse(n > 0, paste0(colnames(tab), ":", n), ""),
                                                             collapse = " ")))
out$groups <- trimws(gsub(" +", " ", out$groups))
print(out, row.names = FALSE)
cat(sprintf("mean similarity to the winning unit: %.4f\n", mean(map$best_wcc)))
