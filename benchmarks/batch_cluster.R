# train_batch on PSOCK (and FORK) clusters against itself without a cluster and on one worker,
# at the default 30 passes, rows sent from the caller (the cluster's start-up not counted, timed
# apart), with and without useXDR = FALSE; the library's bare winner search on as many workers
# beside each size, the bound of this machine at this load; where each cluster run's time goes
# on the caller; and map_patterns on a cluster of 4 against serial, for maps of 100, 400 and
# 1024 codes; and the rows alone sent through the exchange's files and through connections.
#   Rscript benchmarks/batch_cluster.R <library> [rows points passes sizes]   sizes e.g. 1,4,15
# <library> is the folder kelvara is installed in. Every map is checked against the serial one.
#
# The phases are timed on the caller by wrapping the package's functions (the caller's side of
# each call to the workers, by the worker function called, and the caller's reads of the sums
# from the exchange's files) and on the workers by wrapping share_sums there: "passes: codes out
# and wait" is the caller's time in batch_sums less its merging and rounding and less the
# slowest worker's time in share_sums, pass by pass (the codes written or sent and read, the
# workers' sums written, the answers' round trip and the workers' start late); "passes:
# workers' search and sums" is that slowest worker's time; "passes: sums collected" the
# caller's time in taking the sums over the connections or reading them from the exchange.
# "rest of the caller's work" is the passes' time that no row above counts (the change and
# similarity figures, the schedule, progress), and "outside set-up and passes" the run's time
# before its set-up and after its final mapping (checks, the map object).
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

# caller-side timers: the seconds spent in each wrapped function, summed over the run
ns <- asNamespace("kelvara")
spent <- new.env()
count_time <- function(label, t0) assign(label, get0(label, spent, inherits = FALSE, ifnotfound = 0) + proc.time()[["elapsed"]] - t0, envir = spent)
patch <- function(name, fun) {
  unlockBinding(name, ns)
  assign(name, fun, envir = ns)
  lockBinding(name, ns)
}
timed <- function(name) {
  original <- get(name, ns)
  force(name)
  patch(name, function(...) {
    t0 <- proc.time()[["elapsed"]]
    on.exit(count_time(name, t0))
    original(...)
  })
}
for (name in c("send_shares", "batch_sums", "merged_share_sums", "rounded_sums", "batch_codes",
                "trace_scale", "row_norms", "neighbourhood_weights", "batch_passes", "batch_setup")) timed(name)
# the exchange's files read while the sums are merged
read_exchanged <- get("read_exchanged", ns)
merged_share_sums <- get("merged_share_sums", ns)
patch("merged_share_sums", function(...) {
  assign("merging", TRUE, envir = spent)
  on.exit(assign("merging", FALSE, envir = spent))
  merged_share_sums(...)
})
patch("read_exchanged", function(path) {
  t0 <- proc.time()[["elapsed"]]
  if (isTRUE(get0("merging", spent, inherits = FALSE))) on.exit(count_time("sums read", t0))
  read_exchanged(path)
})
call_workers <- get("call_workers", ns)
patch("call_workers", function(workers, nodes, doing, name, ..., each = NULL) {
  t0 <- proc.time()[["elapsed"]]
  on.exit(count_time(paste0("call:", name), t0))
  call_workers(workers, nodes, doing, name, ..., each = each)
})
# on the workers: each share_sums call's seconds
time_worker_sums <- function(lib) {
  ns <- asNamespace(loadNamespace("kelvara", lib.loc = c(lib, .libPaths())))
  original <- get("share_sums", ns)
  times <- new.env()
  times$seconds <- numeric()
  unlockBinding("share_sums", ns)
  assign("share_sums", function(...) {
    t0 <- proc.time()[["elapsed"]]
    on.exit(times$seconds <- c(times$seconds, proc.time()[["elapsed"]] - t0))
    original(...)
  }, envir = ns)
  assign("worker_sums_times", times, envir = globalenv())
  TRUE
}
environment(time_worker_sums) <- globalenv()
lib <- dirname(getNamespaceInfo("kelvara", "path"))

phase_table <- function(worker_seconds, run_seconds) {
  got <- function(label) get0(label, spent, inherits = FALSE, ifnotfound = 0)
  slowest <- if (length(worker_seconds)) sum(do.call(pmax, worker_seconds)) else 0
  seconds <- c(got("send_shares"), got("call:share_summary") + got("call:share_rows"),
               got("batch_setup") - got("send_shares") - got("call:share_summary") - got("call:share_rows"),
               got("trace_scale") + got("row_norms") + got("neighbourhood_weights"),
               got("batch_sums") - got("merged_share_sums") - got("rounded_sums") - slowest,
               slowest, got("call:take_share_sums") + got("sums read"),
               got("merged_share_sums") - got("call:take_share_sums") - got("sums read"),
               got("rounded_sums"), got("batch_codes"), got("call:share_winners"))
  # the passes' own time less what the rows above time in them (the code norms of the set-up's
  # check and of the final mapping count in the passes' set-up: under a millisecond)
  in_passes <- sum(seconds[4:10])
  seconds <- c(seconds, got("batch_passes") - in_passes, run_seconds - got("batch_setup") - got("batch_passes") - seconds[11])
  data.frame(
    phase = c("rows sent", "summary and first codes: workers", "set-up: caller's own work",
              "passes: trace scale, code norms, neighbourhood", "passes: codes out and wait",
              "passes: workers' search and sums", "passes: sums collected", "passes: merged",
              "passes: rounded", "passes: codes updated", "final mapping",
              "passes: rest of the caller's work", "outside set-up and passes"),
    seconds = seconds)
}

set.seed(1); serial_time <- seconds(serial <- train_batch(x, grid, 20, passes = passes))
rows <- list(data.frame(cluster = "none", workers = 1L, xdr = NA, start_up = NA, seconds = serial_time))
phases <- list()
run_on <- function(kind, n, xdr) {
  start <- seconds(cluster <- if (kind == "FORK") parallel::makeForkCluster(n)
                               else parallel::makeCluster(n, useXDR = xdr))
  parallel::clusterCall(cluster, time_worker_sums, lib)
  rm(list = ls(spent), envir = spent)
  set.seed(1); took <- seconds(map <- train_batch(x, grid, 20, passes = passes, cluster = cluster))
  worker_seconds <- lapply(parallel::clusterCall(cluster, function() get("worker_sums_times", globalenv())$seconds), unlist)
  parallel::stopCluster(cluster)
  if (!identical(map, serial)) stop(sprintf("the map on %d workers differs from the serial one", n))
  label <- sprintf("%s %d%s", kind, n, if (isFALSE(xdr)) ", useXDR = FALSE" else "")
  phases[[label]] <<- phase_table(worker_seconds, took)
  rows[[length(rows) + 1L]] <<- data.frame(cluster = kind, workers = n, xdr = xdr, start_up = start, seconds = took)
}
# The machine's own bound for this work: the library's bare winner search alone, one wccassign
# call over each worker's share of the rows (as the run splits them, norms given) per pass, on n
# workers at once, started together; the slowest worker's time over the passes. One worker over
# n is how far n processes of pure search scale here at this load.
bare_search <- function(lib, rows, codes, passes, start_at) {
  ns <- asNamespace(loadNamespace("kelvara", lib.loc = c(lib, .libPaths())))
  weights <- kelvara::lag_weights(20)
  by_row <- as.double(t(rows))
  norms <- kelvara::wcc_norms(rows, 20)
  codes_by_row <- as.double(t(codes))
  code_norms <- kelvara::wcc_norms(codes, 20)
  Sys.sleep(max(0, start_at - as.numeric(Sys.time())))
  t0 <- proc.time()[["elapsed"]]
  for (pass in seq_len(passes)) {
    ns$c_assign_by_row(by_row, norms, codes_by_row, code_norms, nrow(codes), weights, 20L, ncol(rows))
  }
  proc.time()[["elapsed"]] - t0
}
environment(bare_search) <- globalenv()
search_codes <- serial$codes
search_on <- function(n) {
  cluster <- parallel::makeCluster(n)
  on.exit(parallel::stopCluster(cluster))
  shares <- lapply(parallel::splitIndices(nrow(x), n), function(rows) x[rows, , drop = FALSE])
  start_at <- as.numeric(Sys.time()) + 2 + 0.05 * n
  max(unlist(parallel::clusterApply(cluster, shares, bare_search, lib = lib, codes = search_codes,
                                    passes = passes, start_at = start_at)))
}
searches <- c()
for (n in sizes) {
  searches[as.character(n)] <- search_on(n)
  for (xdr in c(TRUE, FALSE)) run_on("PSOCK", n, xdr)
}
cat(sprintf("bare search, %d passes, on %s workers (slowest worker, s): %s; one worker / n: %s; load average %s\n",
            passes, paste(names(searches), collapse = ", "), paste(sprintf("%.2f", searches), collapse = ", "),
            paste(sprintf("%.2fx", searches[1L] / searches), collapse = ", "), load()))
if (.Platform$OS.type == "unix") run_on("FORK", max(sizes), NA)
table <- do.call(rbind, rows)
one <- table$seconds[table$cluster == "PSOCK" & table$workers == 1L & table$xdr %in% TRUE]
table$vs_serial <- round(serial_time / table$seconds, 2)
if (length(one)) table$vs_one_worker <- round(one / table$seconds, 2)
table$search_bound <- ifelse(table$cluster == "PSOCK", round(searches[1L] / searches[as.character(table$workers)], 2), NA)
print(table, row.names = FALSE, digits = 3)
cat(sprintf("every map identical to the serial one; load average after: %s\n\n", load()))

cat("Where a cluster run's time goes on the caller (seconds over the run):\n")
profile <- data.frame(phase = c(phases[[1L]]$phase, "total of the run"),
                      sapply(seq_along(phases), function(k) c(phases[[k]]$seconds, table$seconds[k + 1L])))
names(profile) <- c("phase", names(phases))
print(profile, row.names = FALSE, digits = 3)
cat("\n")

# The rows alone sent to the largest size's workers, three times each way: through the
# exchange's files, and through the connections with and without XDR (as to workers on another
# machine), each checked by the workers' count of the rows kept.
send_rows <- function(n, xdr, files) {
  cluster <- parallel::makeCluster(n, useXDR = xdr)
  on.exit(parallel::stopCluster(cluster))
  workers <- ns$start_workers(cluster, nrow(x))
  ns$load_workers(workers)
  if (files) ns$open_exchange(workers)
  on.exit(ns$close_exchange(workers), add = TRUE, after = FALSE)
  chunk_rows <- ns$default_batch_chunk_rows(ncol(x))
  vapply(1:3, function(r) {
    took <- seconds(ns$send_shares(workers, x, chunk_rows))
    kept <- ns$call_workers(workers, workers$nodes, "counting", "share_summary", workers$run,
                            lag_weights(20), 20L, chunk_rows, 0.3)
    if (sum(vapply(kept, `[[`, 0L, "nrows")) != nrow(x)) stop("the workers did not keep every row")
    parallel::clusterCall(cluster, function(run) kelvara:::drop_share(run), workers$run)
    took
  }, 0)
}
for (way in list(list(TRUE, TRUE, "files"), list(TRUE, FALSE, "connections, XDR"), list(FALSE, FALSE, "connections, useXDR = FALSE"))) {
  cat(sprintf("rows sent to %d workers through %s: %s s\n", max(sizes), way[[3]],
              paste(sprintf("%.3f", send_rows(max(sizes), way[[1]], way[[2]])), collapse = ", ")))
}
cat("\n")

# map_patterns of rows on a cluster of 4 against serial: the serial map (100 codes), and maps of
# 400 and 1024 codes from one pass over the first 2048 rows
cluster <- parallel::makeCluster(4)
start <- seconds(parallel::clusterCall(cluster, function() NULL))
maps <- list(serial)
for (side in c(20, 32)) {
  set.seed(2)
  maps[[length(maps) + 1L]] <- train_batch(x[seq_len(min(nrow(x), 2048)), ], map_grid(side, side), 20, passes = 1)
}
for (map in maps) for (n in c(2000, 20000)) {
  rows_n <- x[seq_len(min(n, nrow(x))), , drop = FALSE]
  here <- seconds(a <- map_patterns(map, rows_n))
  there <- seconds(b <- map_patterns(map, rows_n, cluster = cluster))
  options(kelvara.every_worker = TRUE)
  always <- seconds(b2 <- map_patterns(map, rows_n, cluster = cluster))
  options(kelvara.every_worker = NULL)
  if (!identical(a, b) || !identical(a, b2)) stop("map_patterns on the cluster differs")
  cat(sprintf("map_patterns, %d codes, %d rows: serial %.3f s, cluster of 4 %.3f s (%.2fx), every worker used %.3f s (%.2fx)\n",
              nrow(map$codes), nrow(rows_n), here, there, here / there, always, here / always))
}
parallel::stopCluster(cluster)
cat(sprintf("load average at the end: %s\n", load()))
