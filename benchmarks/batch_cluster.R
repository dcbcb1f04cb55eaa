# train_batch on PSOCK clusters against itself without a cluster and on one worker, at the
# default 30 passes, rows sent from the caller (the cluster's start-up not counted, timed
# apart), with and without useXDR = FALSE; and map_patterns on a cluster against serial.
#   Rscript benchmarks/batch_cluster.R <library> [rows points passes sizes]   sizes e.g. 1,4,15
# <library> is the folder kelvara is installed in. Every map is checked against the serial one.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(kelvara, lib.loc = args[1]))
number <- function(i, default) if (length(args) >= i) as.numeric(args[i]) else default
nrows <- number(2, 20000); npoints <- number(3, 1000); passes <- number(4, 30)
sizes <- if (length(args) >= 5) as.integer(strsplit(args[5], ",")[[1]]) else c(1L, 4L, 15L)
x <- example_patterns(per_group = ceiling(nrows / 4), npoints = npoints, shift = 10, seed = 1)$x[seq_len(nrows), ]
grid <- map_grid(10, 10)
seconds <- function(expr) system.time(expr)[["elapsed"]]
load <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
cat(sprintf("%d rows of %d points, 10 x 10 map, window 20, %d passes; load average before: %s\n",
            nrows, npoints, passes, load()))
set.seed(1); serial_time <- seconds(serial <- train_batch(x, grid, 20, passes = passes))
rows <- list(data.frame(cluster = "none", workers = 1L, xdr = NA, start_up = NA, seconds = serial_time))
for (n in sizes) for (xdr in c(TRUE, FALSE)) {
  start <- seconds(cluster <- parallel::makeCluster(n, useXDR = xdr))
  set.seed(1); took <- seconds(map <- train_batch(x, grid, 20, passes = passes, cluster = cluster))
  parallel::stopCluster(cluster)
  if (!identical(map, serial)) stop(sprintf("the map on %d workers differs from the serial one", n))
  rows[[length(rows) + 1L]] <- data.frame(cluster = "PSOCK", workers = n, xdr = xdr, start_up = start, seconds = took)
}
table <- do.call(rbind, rows)
one <- table$seconds[table$cluster == "PSOCK" & table$workers == 1L & table$xdr]
table$vs_serial <- round(serial_time / table$seconds, 2)
table$vs_one_worker <- round(one / table$seconds, 2)
print(table, row.names = FALSE, digits = 3)
cat(sprintf("every map identical to the serial one; load average after: %s\n", load()))

# map_patterns of the serial map's rows on a cluster of 4 against serial
cluster <- parallel::makeCluster(4)
start <- seconds(parallel::clusterCall(cluster, function() NULL))
for (n in c(2000, 20000)) {
  rows_n <- x[seq_len(min(n, nrrow <- nrow(x))), , drop = FALSE]
  here <- seconds(a <- map_patterns(serial, rows_n))
  there <- seconds(b <- map_patterns(serial, rows_n, cluster = cluster))
  if (!identical(a, b)) stop("map_patterns on the cluster differs")
  cat(sprintf("map_patterns, %d rows: serial %.3f s, cluster of 4 %.3f s (%.2fx)\n", nrow(rows_n), here, there, here / there))
}
parallel::stopCluster(cluster)
