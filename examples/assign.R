# Assigns a few patterns to their most similar codes with .C("wccassign", ...).
# Rscript examples/assign.R build/kelvara.so
so <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(so)) so <- "build/kelvara.so"
dyn.load(so)

width <- 4L
weights <- 1 - (0:(width - 1)) / width          # triangular lag weights; entry 1 (lag 0) unused
peak <- function(at, n = 30) dnorm(seq_len(n), mean = at, sd = 1.5)
codes <- rbind(peak(8), peak(15), peak(22))      # one pattern per row
data <- rbind(peak(9), peak(14), peak(23), peak(16))

norms <- function(m) .C("wacdists", as.double(t(m)), nrow(m), ncol(m), weights, width,
                        results = double(nrow(m)))$results
fit <- .C("wccassign", as.double(t(data)), norms(data), as.double(t(codes)), norms(codes),
          width, weights, winners = integer(nrow(data)), best_wcc = double(nrow(data)),
          nrow(data), ncol(data), nrow(codes))
print(data.frame(pattern = seq_len(nrow(data)), code = fit$winners, wcc = round(fit$best_wcc, 4)))
