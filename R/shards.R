# Shards, the rows that a cluster's workers load themselves: their names in messages, what a
# shard function takes from the caller's global environment, and each worker's run of them.

# A shard as messages name it: its number, and its file.
shard_name <- function(shard, k) {
  sprintf("data (shard %d%s)", k, if (is.function(shard)) "" else paste0(", ", shard))
}

# Whether data are shards (file names, or a list of file names and functions) rather than rows.
is_shards <- function(data) is.character(data) || (is.list(data) && !is.data.frame(data))

# The names a shard function reads from the caller's global environment: the names its body uses
# (all.names, which counts functions called too) other than its arguments and the names it
# assigns itself, which none of its enclosing environments below the global one holds and the
# global environment does. A worker runs the function in its own global environment, where none
# of these travels; the list goes with the function, so that a failure there can name them.
caller_globals <- function(shard) {
  if (!is.function(shard) || is.primitive(shard)) return(character(0))
  used <- setdiff(unique(all.names(body(shard))), c(names(formals(shard)), assigned_names(body(shard))))
  used[vapply(used, found_in_global, NA, env = environment(shard))]
}

# The names an expression assigns with <-, = or for, at any depth.
assigned_names <- function(expr) {
  if (!is.call(expr)) return(character(0))
  head <- expr[[1L]]
  own <- if (is.symbol(head) && as.character(head) %in% c("<-", "=", "for") && length(expr) > 1L &&
             is.symbol(expr[[2L]])) as.character(expr[[2L]])
  c(own, unlist(lapply(as.list(expr)[-1L], assigned_names)))
}

# Whether a name looked up from env is found first in the global environment.
found_in_global <- function(name, env) {
  while (!identical(env, globalenv())) {
    if (identical(env, emptyenv())) return(FALSE)
    if (exists(name, envir = env, inherits = FALSE)) return(FALSE)
    env <- parent.env(env)
  }
  exists(name, envir = env, inherits = FALSE)
}

# The error of a shard function that failed, with R's reason; where it reads names from the
# caller's global environment ('globals') that the process running it lacks, it names them and
# says how to give them to the workers.
shard_failure <- function(name, shard, reason, globals = character(0)) {
  absent <- globals[!vapply(globals, exists, NA, envir = environment(shard))]
  if (!length(absent)) argument_error(name, "failed to give its rows: %s", reason)
  listed <- paste(sprintf("'%s'", absent), collapse = ", ")
  argument_error(name, "failed to give its rows: %s; the function reads %s from the caller's global environment, which does not travel to a cluster's workers: make %s part of the function's own environment (e.g. local({ %s <- %s; function() ... })) or send %s first with parallel::clusterExport(cluster, c(%s))",
                 reason, listed, if (length(absent) == 1L) "it" else "them", absent[1L], absent[1L],
                 if (length(absent) == 1L) "it" else "them",
                 paste(sprintf("\"%s\"", absent), collapse = ", "))
}

# What each worker of a run over shards is given: a contiguous run of the shards, so that the
# rows follow one another in shard order, their numbers among all shards, and for each the names
# it reads from the caller's global environment.
shard_groups <- function(workers, shards) {
  nodes <- workers$nodes
  groups <- if (is.null(nodes)) list(seq_along(shards)) else parallel::splitIndices(length(shards), length(nodes))
  lapply(groups, function(g) list(shards = shards[g], numbers = g, globals = lapply(shards[g], caller_globals)))
}
