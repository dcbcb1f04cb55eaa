# Cluster workers: loading the package there, calls by name, run names, lost workers.

# The protocol. Every function a worker runs returns its errors as values (load_on_worker,
# on_worker), so an error raised by a call to the parallel package itself always means that a
# connection broke: a worker died, or the cluster was stopped (ask_workers, the one rule for a
# lost worker). The other workers' answers to that call may then still wait on their
# connections, so such a cluster cannot be used again.

# Loads the package on a cluster worker from the library this session loaded it from. It runs
# before the package is there, so it lives in the global environment, which travels by name.
load_on_worker <- function(lib) {
  tryCatch({
    loadNamespace("kelvara", lib.loc = c(lib, .libPaths()))
    list(value = NULL)
  }, error = function(e) list(error = conditionMessage(e)))
}

environment(load_on_worker) <- globalenv()

# Runs the worker function of that name. The function goes by name: a closure sent along makes
# a longer message, which a socket may hold back for tens of milliseconds.
on_worker <- function(name, ...) {
  fun <- get(name, envir = asNamespace("kelvara"))
  tryCatch(list(value = fun(...)), error = function(e) list(error = conditionMessage(e)))
}

# The same for clusterApply, which passes each node its own first argument.
on_worker_with <- function(x, name, ...) on_worker(name, x, ...)

# The same for a call through the exchange (exchanged_call): exchanged_answer, by name, since a
# longer function sent along would make a longer message.
on_worker_exchanged <- function(task, name, args) get("exchanged_answer", envir = asNamespace("kelvara"))(task, name, args)

# The arguments common to all nodes come as 'args', or are read from the file task$given;
# task$each holds the node's own first argument, if any. An answer longer than
# answer_message_bytes is written to the file task$answer and only its name goes back.
exchanged_answer <- function(task, name, args) {
  answer <- tryCatch({
    if (!is.null(task$given)) args <- read_exchanged(task$given)
    do.call(on_worker, c(list(name), task$each, args))
  }, error = function(e) list(error = conditionMessage(e)))
  if (utils::object.size(answer) <= answer_message_bytes) return(answer)
  tryCatch({
    write_exchanged(answer, task$answer)
    list(exchanged = task$answer)
  }, error = function(e) list(error = conditionMessage(e)))
}

# The workers of one call: the nodes used (NULL without a cluster; no more than 'ntasks' of
# them), whether every answer to the last call has been read, and a name for what the run keeps
# on them. A call that fails on its connection or is interrupted leaves answers unread.
start_workers <- function(cluster, ntasks) {
  # a node listed twice is one worker, which can keep only one share of a run
  if (!is.null(cluster)) cluster <- cluster[!duplicated(unclass(cluster))]
  state <- new.env(parent = emptyenv())
  state$nodes <- if (is.null(cluster)) NULL else cluster[seq_len(min(length(cluster), ntasks))]
  state$in_step <- TRUE
  state$run <- new_run_name()
  state
}

# Evaluates a call to the parallel package on the workers; a failure of the call itself is a lost
# worker.
ask_workers <- function(workers, doing, call) {
  workers$in_step <- FALSE
  answers <- tryCatch(call, error = function(e) {
    workers$lost <- TRUE
    lost_cluster_error(sub("\\s+$", "", conditionMessage(e)), doing)
  })
  workers$in_step <- TRUE
  answers
}

lost_cluster_error <- function(message, doing) {
  argument_error("cluster", "lost a worker, or was stopped (%s, while %s); nothing was returned. The cluster cannot be used again: stop it with parallel::stopCluster() and make a new one",
                 message, doing)
}

# The values of the workers' answers; an answer that holds an error is the worker's failure.
answer_values <- function(answers, failed) {
  for (k in seq_along(answers)) {
    if (!is.list(answers[[k]]) || !is.null(answers[[k]]$error)) {
      why <- if (is.list(answers[[k]])) answers[[k]]$error else "an answer that is not kelvara's"
      argument_error("cluster", failed, k, why)
    }
  }
  lapply(answers, `[[`, "value")
}

# The first call that reaches the workers loads the package there.
load_workers <- function(workers) {
  if (is.null(workers$nodes)) return(invisible())
  lib <- dirname(getNamespaceInfo("kelvara", "path"))
  doing <- "loading kelvara on its workers"
  answers <- ask_workers(workers, doing, parallel::clusterCall(workers$nodes, load_on_worker, lib))
  answer_values(answers, "could not load kelvara on its workers: worker %d: %s")
  invisible()
}

# Calls the worker function of that name on the given nodes of the run, or once here without a
# cluster; with 'each', node k gets each[[k]] as its first argument. Returns the values, one per
# node.
call_workers <- function(workers, nodes, doing, name, ..., each = NULL) {
  if (is.null(workers$nodes)) return(list(do.call(get(name), c(each, list(...)))))
  if (!is.null(workers$exchange)) {
    answers <- exchanged_call(workers, nodes, doing, name, list(...), each)
  } else {
    answers <- ask_workers(workers, doing,
                           if (is.null(each)) parallel::clusterCall(nodes, on_worker, name, ...)
                           else parallel::clusterApply(nodes, each, on_worker_with, name, ...))
  }
  answer_values(answers, sprintf("worker %%d failed while %s: %%s", doing))
}

# The calls of workers that see the exchange (open_exchange) carry only short messages: the
# arguments common to all nodes go in one file when they are longer (the codes of the final
# mapping, written once rather than sent to every worker), and a longer answer comes back in a
# file of its own. On 15 workers the summary of their rows (norms, 11 KB an answer) took the
# caller 55-60 ms through the connections where the workers took 9 ms, and 17 ms this way; the
# final mapping 107 ms, and 53 ms this way. A node's own first argument (each) still goes in its
# message (send_shares writes the rows to files itself).
answer_message_bytes <- 2048

exchanged_call <- function(workers, nodes, doing, name, args, each) {
  folder <- workers$exchange
  given <- if (utils::object.size(args) > answer_message_bytes) write_exchanged(args, file.path(folder, "given"))
  tasks <- lapply(seq_along(nodes), function(k) {
    list(given = given, answer = file.path(folder, sprintf("answer-%d", k)), each = if (!is.null(each)) each[k])
  })
  answers <- ask_workers(workers, doing, parallel::clusterApply(nodes, tasks, on_worker_exchanged, name,
                                                                if (is.null(given)) args))
  if (!is.null(given)) unlink(given)
  for (k in seq_along(answers)) {
    path <- if (is.list(answers[[k]])) answers[[k]]$exchanged
    if (is.character(path)) {
      answers[[k]] <- read_exchanged(path)
      unlink(path)
    }
  }
  answers
}

# Runs the worker function of that name as name(make_task(i), ...) for i = 1 .. ntasks, on the
# run's workers or here, and returns the results in order. Tasks are made one round at a time
# (one task per worker), so no more than a round's data exists at once, and an interrupt is seen
# between rounds.
cluster_apply <- function(workers, ntasks, make_task, doing, name, ...) {
  results <- vector("list", ntasks)
  collect <- garbage_collector()
  per_round <- max(1L, length(workers$nodes))
  for (first in seq.int(1L, ntasks, by = per_round)) {
    round <- first:min(ntasks, first + per_round - 1L)
    tasks <- lapply(round, make_task)
    # per task: the task, its transpose, .C's copy and what .C returns
    bytes <- 4 * vapply(tasks, function(task) as.double(utils::object.size(task)), 0)
    results[round] <- call_workers(workers, workers$nodes[seq_along(round)], doing, name, ..., each = tasks)
    # the tasks are dropped before their garbage is counted, so that they are collected too
    rm(tasks)
    for (task_bytes in bytes) collect(task_bytes)
  }
  results
}

run_counter <- new.env(parent = emptyenv())

# A name for one run that no other run of this or another caller on the same workers has.
new_run_name <- function() {
  count <- if (is.null(run_counter$count)) 1L else run_counter$count + 1L
  run_counter$count <- count
  sprintf("%s-%d-%d", Sys.info()[["nodename"]], Sys.getpid(), count)
}

# Workers on the caller's own machine exchange a pass's codes and sums through files in a folder
# of the caller's temporary folder rather than through their connections, which carry R's
# serialisation at a fraction of the speed of the file system's cache (24 MB of sums from 15
# workers took 40 ms through them, 7 ms from files): the caller writes the pass's codes once and
# reads each worker's sums in turn, and the workers read and write theirs at the same time. The
# values go in the machine's own byte order (serialize(xdr = FALSE)), which keeps their bits. The
# folder is used when every worker sees it (and so shares the caller's file system) and runs
# on the caller's machine; otherwise, and without a cluster, workers$exchange stays NULL.
open_exchange <- function(workers) {
  if (is.null(workers$nodes)) return(invisible())
  folder <- tempfile("kelvara-exchange-")
  if (!dir.create(folder, showWarnings = FALSE)) return(invisible())
  seen <- call_workers(workers, workers$nodes, "looking for the caller's folder", "sees_folder", folder,
                       Sys.info()[["nodename"]])
  if (all(vapply(seen, isTRUE, NA))) workers$exchange <- folder
  else unlink(folder, recursive = TRUE)
  invisible()
}

# Whether this process runs on the given machine and sees the folder, and may write in it (a
# worker of another user may not).
sees_folder <- function(folder, machine) {
  identical(Sys.info()[["nodename"]], machine) && dir.exists(folder) && file.access(folder, 2L) == 0L
}

close_exchange <- function(workers) {
  if (!is.null(workers$exchange)) unlink(workers$exchange, recursive = TRUE)
  workers$exchange <- NULL
  invisible()
}

# A value written to a file of the exchange, and read back, with the same bits.
write_exchanged <- function(value, path) {
  con <- file(path, "wb")
  on.exit(close(con))
  serialize(value, con, xdr = FALSE)
  invisible(path)
}

read_exchanged <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  unserialize(con)
}

# How much of a cluster a call uses. A worker costs its messages (a round trip, and the codes
# and sums of every pass or task), so each worker used must take at least cluster_least_work
# multiply-adds of the winner search, the work of one chunk (chunk_work, tens of milliseconds):
# a call with less work for every worker uses fewer of them, and one with less than that in all
# none (the caller's own work then is too short for any worker to pay); train_batch counts a
# row's whole pass in that unit (pass_row_work), its sums in R as well as its search. Mapping
# sends every row it searches, which costs about value_cost multiply-adds of the search per
# value (rows of 1000 points mapped onto 100 codes at width 20 were 3 times slower on 4 workers
# than alone, onto 1024 codes about as fast), so map_patterns and predict use a cluster only where the search's work
# per value sent, times the share (1 - 1/workers) of it taken off the caller, reaches it. With
# options(kelvara.every_worker = TRUE) every worker given is used, however little the work.
cluster_least_work <- chunk_work
value_cost <- 768

# The nodes of 'cluster' that a call with 'work' multiply-adds of search uses: NULL for none.
paying_nodes <- function(cluster, work) {
  if (is.null(cluster) || isTRUE(getOption("kelvara.every_worker"))) return(cluster)
  used <- min(length(cluster), floor(work / cluster_least_work))
  if (used < 1) NULL else cluster[seq_len(used)]
}

# The same for mapping 'nrows' rows of 'npoints' values against 'ncodes' codes at that width.
mapping_nodes <- function(cluster, nrows, npoints, ncodes, width) {
  if (is.null(cluster) || isTRUE(getOption("kelvara.every_worker"))) return(cluster)
  per_row <- search_work(npoints, ncodes, width)
  nodes <- paying_nodes(cluster, nrows * per_row)
  if (is.null(nodes) || per_row / npoints * (1 - 1 / length(nodes)) < value_cost) return(NULL)
  nodes
}
