# Mapping rows onto a trained map, and quality figures (prediction is in predict.R).

check_newdata <- function(newdata, map, name = "newdata") {
  newdata <- check_patterns(newdata, name, double = FALSE)
  if (ncol(newdata) != ncol(map$codes)) {
    argument_error(name, "must have %d columns, as the map's codes have; it has %d",
                   ncol(map$codes), ncol(newdata))
  }
  newdata
}

# What every chunk is assigned against: the map's codes, each scaled into range like the rows
# (scale_rows), transposed once, with their norms and the window. For codes in range (all that
# training makes) these are the codes and norms check_map() gives.
mapping_target <- function(map) {
  codes <- scale_rows(map$codes)
  norms <- if (identical(codes, map$codes)) map$code_norms else c_norms(codes, map$weights, map$width)
  list(codes_by_row = as.double(t(codes)), code_norms = norms, ncodes = nrow(codes),
       weights = map$weights, width = map$width)
}

# One chunk of rows: their norms, then wccassign against the target. Rows whose norm lies
# outside [2^-100, 2^100] are handed to scale_rows (a row that it would scale has its largest
# value outside [2^-128, 2^128], so its norm lies outside that range too); the others reach
# the library as they are. Rows whose norm is still 0 or not finite (all-zero rows) get NaN norms, so no unit can
# win them; rows that no unit wins get unit NA and similarity NA. With second = TRUE each row's
# second-best unit is found too: the rows won by unit u are assigned again with u's norm set to
# NaN, which keeps it from winning, so the library finds the best of the other units. The chunk
# is transposed once; that copy and the one .C makes of it are all the chunk adds.
assign_chunk <- function(rows, target, second = FALSE) {
  npoints <- ncol(rows)
  by_row <- t(rows)
  dim(by_row) <- NULL
  if (!is.double(by_row)) by_row <- as.double(by_row)
  norms <- c_norms_by_row(by_row, nrow(rows), npoints, target$weights, target$width)
  odd <- which(!(is.finite(norms) & norms >= 2^-100 & norms <= 2^100))
  if (length(odd)) {
    scaled <- scale_rows(rows[odd, , drop = FALSE])
    norms[odd] <- c_norms(scaled, target$weights, target$width)
    by_row[as.vector(outer(seq_len(npoints), (odd - 1) * npoints, "+"))] <- t(scaled)
    norms[!(is.finite(norms) & norms > 0)] <- NaN
  }
  fit <- c_assign_by_row(by_row, norms, target$codes_by_row, target$code_norms, target$ncodes,
                         target$weights, target$width, npoints)
  fit <- no_unit(fit)
  none <- is.na(fit$unit)
  if (second) {
    fit$second <- rep(NA_integer_, length(norms))
    for (u in unique(fit$unit[!none])) {
      won <- which(fit$unit == u)
      code_norms <- target$code_norms
      code_norms[u] <- NaN
      won_by_row <- if (length(won) == length(norms)) by_row else
        by_row[as.vector(outer(seq_len(npoints), (won - 1) * npoints, "+"))]
      next_best <- c_assign_by_row(won_by_row, norms[won], target$codes_by_row, code_norms,
                                   target$ncodes, target$weights, target$width, npoints)$unit
      fit$second[won] <- ifelse(next_best > 0L, next_best, NA_integer_)
    }
  }
  fit
}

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

# Every task leaves copies of its data behind (cut, transposed, the copy .C makes), and R
# collects them only when its heap has grown by a share of all it holds: a fraction of the
# caller's data, however small the tasks. Collecting the young objects (well under a
# millisecond) whenever the tasks since the last collection held a chunk budget's worth keeps
# that garbage bounded. Called after each task is dropped, so no task's copies are kept alive.
garbage_collector <- function() {
  bytes <- 0
  function(task_bytes) {
    bytes <<- bytes + 4 * as.double(task_bytes)
    if (bytes > chunk_memory()) {
      gc(verbose = FALSE, full = FALSE)
      bytes <<- 0
    }
    invisible(NULL)
  }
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

map_patterns <- function(map, newdata, chunk_rows = NULL, cluster = NULL) {
  map <- check_map(map)
  newdata <- check_newdata(newdata, map)
  cluster <- check_cluster(cluster)
  fit <- map_rows(map, newdata, check_chunk_rows(chunk_rows, map), cluster)
  data.frame(unit = fit$unit, similarity = fit$similarity, row.names = rownames(newdata))
}

check_chunk_rows <- function(chunk_rows, map) {
  npoints <- ncol(map$codes)
  if (is.null(chunk_rows)) return(mapping_chunk_rows(npoints, nrow(map$codes), map$width))
  check_count(chunk_rows, "chunk_rows", 1, default_chunk_rows(npoints), upper_what = "rows")
}

# Units and similarities (and, with second = TRUE, second units) of the rows of x, chunk by
# chunk: each chunk is cut from x only when it is mapped.
map_rows <- function(map, x, chunk_rows, cluster = NULL, second = FALSE) {
  n <- nrow(x)
  # with a cluster, at least one chunk per worker
  if (!is.null(cluster)) chunk_rows <- min(chunk_rows, max(1L, ceiling(n / length(cluster))))
  chunks <- row_chunks(n, chunk_rows)
  target <- mapping_target(map)
  parts <- cluster_apply(cluster, length(chunks), function(i) x[chunks[[i]], , drop = FALSE],
                         assign_chunk, target, second)
  fit <- list(unit = unlist(lapply(parts, `[[`, "unit")),
              similarity = unlist(lapply(parts, `[[`, "similarity")))
  if (second) fit$second <- unlist(lapply(parts, `[[`, "second"))
  fit
}


# Mean similarity of rows to their winners, share of units that no row wins, topographic error
# and, when groups are given, the purity: the share of rows in their unit's largest group. One
# pass over the data, chunk by chunk, finds each row's best and second-best unit.
map_quality <- function(map, data, groups = NULL) {
  map <- check_map(map)
  data <- check_newdata(data, map, "data")
  groups <- check_class_groups(groups, nrow(data), "'data'")
  fit <- map_rows(map, data, check_chunk_rows(NULL, map), second = TRUE)
  ncodes <- nrow(map$codes)
  counts <- tabulate(fit$unit, nbins = ncodes)
  neighbours <- neighbour_units(map$grid)
  won <- !is.na(fit$unit)
  adjacent <- logical(nrow(data))
  both <- won & !is.na(fit$second)
  adjacent[both] <- neighbours[cbind(fit$unit[both], fit$second[both])]
  # rows that resemble no unit count with similarity 0
  quality <- list(mean_similarity = mean(ifelse(won, fit$similarity, 0)),
                  empty_units = mean(counts == 0L),
                  topographic_error = mean(!adjacent),
                  purity = if (is.null(groups)) NA_real_ else purity(fit$unit[won], groups[won]),
                  counts = counts, nrows = nrow(data))
  class(quality) <- "kelvara_quality"
  quality
}

# Purity counts rows of one class together, so numbers (a measurement, or class numbers) are
# refused rather than taken as one class per distinct value.
check_class_groups <- function(groups, nrows, rows) {
  if (is.numeric(groups) && !is.factor(groups)) {
    argument_error("groups", "holds numbers (%d distinct values), but purity needs classes: pass factor(groups) if the numbers name classes, or cut(groups, breaks) to bin a measurement",
                   length(unique(groups)))
  }
  check_groups(groups, nrows, rows)
}

purity <- function(units, groups) {
  if (!length(units)) return(NA_real_)
  table <- table(units, groups)
  sum(apply(table, 1L, max)) / length(units)
}

print.kelvara_quality <- function(x, ...) {
  refuse_dots(list(...), "print() of map quality")
  cat(sprintf("Map quality on %s\n", count_text(x$nrows, "row")))
  cat(sprintf("  mean similarity to winner  %.4f\n", x$mean_similarity))
  cat(sprintf("  share of empty units       %.4f\n", x$empty_units))
  cat(sprintf("  topographic error          %.4f\n", x$topographic_error))
  if (!is.na(x$purity)) cat(sprintf("  purity of units            %.4f\n", x$purity))
  invisible(x)
}
