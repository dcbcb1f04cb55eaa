# Trains a supervised XY-fused map (X: the patterns, Y: their group as a class indicator) through
# .C, then predicts the group of held-out patterns from the unit each one maps to.
# Rscript examples/train_supervised.R build/kelvara.so
args <- commandArgs(trailingOnly = TRUE)
so <- if (length(args)) args[1] else "build/kelvara.so"
dyn.load(so)
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))),
                 "example_data.R"))

patterns <- example_patterns(per_group = 60, seed = 2)
set.seed(3)
held_out <- sample(nrow(patterns$x), 80)
x <- patterns$x[-held_out, ]
group <- patterns$group[-held_out]
# The mismatch distance never compares the first Y column, so the indicators follow a constant one.
y <- cbind(1, diag(nlevels(group))[as.integer(group), ])

rows <- 4L; cols <- 4L; ncodes <- rows * cols
unitdist <- as.matrix(dist(expand.grid(seq_len(cols), seq_len(rows))))
width <- 20L
weights <- 1 - (0:(width - 1)) / width
niter <- 50L
start <- sample(nrow(x), ncodes)
cat("training a supervised", rows, "x", cols, "map on", nrow(x), "patterns\n")
fit <- .C("WCCXYF_Tani", as.double(t(x)), as.double(t(y)), xcodes = as.double(t(x[start, ])),
          ycodes = as.double(t(y[start, ])), as.double(unitdist), c(0.05, 0.01), 2.5, 0.5,
          width, weights, data_acors = double(nrow(x)), code_acors = double(ncodes),
          changes = double(2 * niter), xdists = double(ncodes), ydists = double(ncodes),
          nrow(x), ncol(x), ncol(y), ncodes, niter)

# A new pattern goes to the unit of most similar X code; the unit's Y code names its group.
test_x <- patterns$x[held_out, ]
norms <- .C("wacdists", as.double(t(test_x)), nrow(test_x), ncol(test_x), weights, width,
            results = double(nrow(test_x)))$results
map <- .C("wccassign", as.double(t(test_x)), norms, fit$xcodes, fit$code_acors, width, weights,
          winners = integer(nrow(test_x)), best_wcc = double(nrow(test_x)), nrow(test_x),
          ncol(test_x), ncodes)
ycodes <- matrix(fit$ycodes, ncodes, ncol(y), byrow = TRUE)[, -1]
predicted <- factor(levels(group)[max.col(ycodes, ties.method = "first")[map$winners]],
                    levels = levels(group))
truth <- patterns$group[held_out]
cat(sprintf("held-out patterns predicted correctly: %d of %d (%.1f%%)\n",
            sum(predicted == truth), length(truth), 100 * mean(predicted == truth)))
print(table(truth, predicted))
