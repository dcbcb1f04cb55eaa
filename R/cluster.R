# Cluster workers: loading the package there, calls by name, what a run keeps there, lost workers.

# Loads the package on a cluster worker from the library this session loaded it from.
load_on_worker <- function(lib) {
  loadNamespace("kelvara", lib.loc = c(lib, .libPaths()))
  NULL
}

environment(load_on_worker) <- globalenv()

# Runs fun(make_task(i), ...) for i = 1 .. ntasks, on the workers of 'cluster' when one is
# given, else here, and returns the results in order. Tasks are made one round at a time (one
# task per worker), so no more than a round's data exists at once, and an interrupt is seen
# between rounds. The workers first load kelvara from this session's library. A worker that
# dies, or a cluster that was stopped, is an error naming 'cluster' (nothing partial is
# returned); an error on a worker is one too, with the worker's message.
cluster_apply <- function(cluster, ntasks, make_task, fun, ...) {
  results <- vector("list", ntasks)
  garbage <- garbage_collector()
  if (is.null(cluster)) {
    for (i in seq_len(ntasks)) {
      task <- make_task(i)
      bytes <- utils::object.size(task)
      # the task is dropped before its garbage is collected, so that it is collected too
      results[[i]] <- fun(task, ...)
      rm(task)
      garbage(bytes)
    }
    return(results)
  }
  # Functions sent to workers travel with their environments: the loader's is the global one
  # and the worker's the package namespace, both sent by name, not this call's data.
  lib <- dirname(getNamespaceInfo("kelvara", "path"))
  on_cluster(parallel::clusterCall(cluster, load_on_worker, lib))
  for (first in seq.int(1L, ntasks, by = length(cluster))) {
    round <- first:min(ntasks, first + length(cluster) - 1L)
    tasks <- lapply(round, make_task)
    bytes <- utils::object.size(tasks)
    results[round] <- on_cluster(parallel::clusterApply(cluster[seq_along(round)], tasks, fun, ...))
    rm(tasks)
    garbage(bytes)
  }
  results
}

# Evaluates a call to the parallel package, turning its failures into errors naming 'cluster':
# a broken connection means a worker was lost (or the cluster stopped), after which results of
# the other workers may still be waiting on their connections, so the cluster is not used again.
on_cluster <- function(expr) {
  tryCatch(expr, error = function(e) {
    message <- sub("\\s+$", "", conditionMessage(e))
    if (grepl("connection|SIGPIPE|unserialize", message, ignore.case = TRUE) &&
        !grepl("produced an error", message)) {
      lost_cluster_error(message)
    }
    argument_error("cluster", "failed on one of its workers: %s", message)
  })
}

# A worker whose connection broke (it died, or the cluster was stopped): the other workers'
# answers to the same call may still wait on their connections, so the cluster is done for.
lost_cluster_error <- function(message, doing = NULL) {
  argument_error("cluster", "lost a worker%s, or was stopped (%s); nothing was returned. The cluster cannot be used again: stop it with parallel::stopCluster() and make a new one",
                 if (is.null(doing)) "" else paste(" while", doing), message)
}

# The shares of the rows that a process keeps between the calls of a run, by run. On a worker
# it holds the rows sent to it; without a cluster, the caller's own single share.
kept_shares <- new.env(parent = emptyenv())

run_counter <- new.env(parent = emptyenv())

# A name for one run that no other run of this or another caller on the same workers has.
new_run_name <- function() {
  count <- if (is.null(run_counter$count)) 1L else run_counter$count + 1L
  run_counter$count <- count
  sprintf("%s-%d-%d", Sys.info()[["nodename"]], Sys.getpid(), count)
}

drop_share <- function(run) {
  if (exists(run, envir = kept_shares, inherits = FALSE)) rm(list = run, envir = kept_shares)
  TRUE
}

# Runs the worker function of that name. Its errors come back as values, so that an error raised
# by the cluster call itself always means the connection to a worker failed. The function goes
# by name: a closure sent along makes a longer message, which a socket may hold back for tens of
# milliseconds.
on_worker <- function(name, ...) {
  fun <- get(name, envir = asNamespace("kelvara"))
  tryCatch(list(value = fun(...)), error = function(e) list(error = conditionMessage(e)))
}

# The same for clusterApply, which passes each node its own first argument.
on_worker_with <- function(x, name, ...) on_worker(name, x, ...)

# The workers of one run: the nodes used (NULL without a cluster) and whether every answer to
# the last call has been read. A call that fails on its connection or is interrupted leaves
# answers unread; the cluster then cannot be used again, not even to clean up.
batch_workers <- function(cluster, nrows) {
  nodes <- if (is.null(cluster)) NULL else cluster[seq_len(min(length(cluster), nrows))]
  state <- new.env(parent = emptyenv())
  state$nodes <- nodes
  state$in_step <- TRUE
  state$run <- new_run_name()
  state
}

lost_worker_error <- function(e, doing) lost_cluster_error(sub("\\s+$", "", conditionMessage(e)), doing)

# Calls the worker function of that name on every node of the run, or once here without a
# cluster; with 'each', node k gets each[[k]] as its first argument. Returns the values, one per
# node.
call_batch_workers <- function(workers, nodes, doing, name, ..., each = NULL) {
  if (is.null(workers$nodes)) return(list(do.call(get(name), c(each, list(...)))))
  workers$in_step <- FALSE
  answers <- tryCatch(if (is.null(each)) parallel::clusterCall(nodes, on_worker, name, ...)
                      else parallel::clusterApply(nodes, each, on_worker_with, name, ...),
                      error = function(e) {
                        workers$lost <- TRUE
                        lost_worker_error(e, doing)
                      })
  workers$in_step <- TRUE
  for (k in seq_along(answers)) {
    if (!is.list(answers[[k]]) || !is.null(answers[[k]]$error)) {
      why <- if (is.list(answers[[k]])) answers[[k]]$error else "an answer that is not kelvara's"
      argument_error("cluster", "worker %d failed while %s: %s", k, doing, why)
    }
  }
  lapply(answers, `[[`, "value")
}

# The first call that reaches the workers loads the package there; a stopped or foreign cluster
# fails here.
load_batch_workers <- function(workers) {
  if (is.null(workers$nodes)) return(invisible())
  lib <- dirname(getNamespaceInfo("kelvara", "path"))
  workers$in_step <- FALSE
  tryCatch(parallel::clusterCall(workers$nodes, load_on_worker, lib), error = function(e) {
    argument_error("cluster", "could not load kelvara on its workers: %s", conditionMessage(e))
  })
  workers$in_step <- TRUE
  invisible()
}

# Removes the run's rows from the workers; skipped when answers are unread, since a call would
# then read an old answer. Never raises: it runs while the run ends, well or not.
drop_batch_shares <- function(workers) {
  if (is.null(workers$nodes)) return(invisible(drop_share(workers$run)))
  if (!workers$in_step) {
    if (isTRUE(workers$lost)) return(invisible(FALSE))        # the error has said so
    warning("'cluster' was left with unread answers of its workers (the run was interrupted or a worker was lost while they worked); it cannot be used any more: stop it with parallel::stopCluster()",
            call. = FALSE)
    return(invisible(FALSE))
  }
  tryCatch(parallel::clusterCall(workers$nodes, on_worker, "drop_share", workers$run),
           error = function(e) NULL)
  invisible(TRUE)
}

