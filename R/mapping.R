# Mapping rows onto a trained map, and quality figures (prediction is in predict.R).

check_newdata <- function(newdata, map, name = "newdata") {
  newdata <- check_patterns(newdata, name)
  if (ncol(newdata) != ncol(map$codes)) {
    argument_error(name, "must have %d columns, as the map's codes have; it has %d",
                   ncol(map$codes), ncol(newdata))
  }
  newdata
}

# One chunk of rows: their norms, then wccassign against the map's codes.
assign_chunk <- function(rows, codes, code_norms, weights, width) {
  rows_by_row <- as.double(t(rows))
  norms <- c_norms(rows, weights, width)
  c_assign(rows_by_row, norms, codes, code_norms, weights, width, ncol(rows))
}

assign_chunk_with <- function(rows, args) do.call(assign_chunk, c(list(rows), args))

# Loads the package on a cluster worker from the library this session loaded it from.
load_on_worker <- function(lib) {
  loadNamespace("kelvara", lib.loc = c(lib, .libPaths()))
  NULL
}
environment(load_on_worker) <- globalenv()

map_patterns <- function(map, newdata, chunk_rows = NULL, cluster = NULL) {
  map <- check_map(map)
  newdata <- check_newdata(newdata, map)
  npoints <- ncol(newdata)
  limit <- default_chunk_rows(npoints)
  chunk_rows <- if (is.null(chunk_rows)) limit else check_count(chunk_rows, "chunk_rows", 1, limit)
  cluster <- check_cluster(cluster)
  n <- nrow(newdata)
  # with a cluster, at least one chunk per worker
  if (!is.null(cluster)) chunk_rows <- min(chunk_rows, max(1L, ceiling(n / length(cluster))))
  chunks <- lapply(row_chunks(n, chunk_rows), function(rows) newdata[rows, , drop = FALSE])
  args <- list(codes = map$codes, code_norms = map$code_norms, weights = map$weights,
               width = map$width)
  if (is.null(cluster)) {
    parts <- lapply(chunks, assign_chunk_with, args)
  } else {
    # Functions sent to workers travel with their environments: the loader's is the global
    # one and the worker's the package namespace, both sent by name, not this call's data.
    lib <- dirname(getNamespaceInfo("kelvara", "path"))
    # the first call that reaches the workers; a stopped or foreign cluster fails here
    tryCatch(parallel::clusterCall(cluster, load_on_worker, lib), error = function(e) {
      argument_error("cluster", "could not load kelvara on its workers: %s", conditionMessage(e))
    })
    parts <- parallel::parLapply(cluster, chunks, assign_chunk_with, args)
  }
  data.frame(unit = unlist(lapply(parts, `[[`, "unit")),
             similarity = unlist(lapply(parts, `[[`, "similarity")),
             row.names = rownames(newdata))
}

# Mean similarity of rows to their winners, share of units that no row wins, topographic error
# and, when groups are given, the purity: the share of rows in their unit's largest group.
map_quality <- function(map, data, groups = NULL) {
  map <- check_map(map)
  data <- check_newdata(data, map, "data")
  groups <- check_groups(groups, nrow(data), "'data'")
  mapped <- map_patterns(map, data)
  ncodes <- nrow(map$codes)
  counts <- tabulate(mapped$unit, nbins = ncodes)
  second <- second_units(map, data, mapped$unit)
  neighbours <- neighbour_units(map$grid)
  won <- mapped$unit > 0L
  adjacent <- logical(nrow(data))
  both <- won & second > 0L
  adjacent[both] <- neighbours[cbind(mapped$unit[both], second[both])]
  quality <- list(mean_similarity = mean(mapped$similarity),
                  empty_units = mean(counts == 0L),
                  topographic_error = mean(!adjacent),
                  purity = if (is.null(groups)) NA_real_ else purity(mapped$unit[won], groups[won]),
                  counts = counts, nrows = nrow(data))
  class(quality) <- "kelvara_quality"
  quality
}

# Each row's second-best unit: the rows won by unit u are assigned again with u's norm set to
# NaN, which keeps it from winning, so the best of the other units is found by the library.
second_units <- function(map, data, winners) {
  second <- integer(nrow(data))
  for (u in unique(winners[winners > 0L])) {
    rows <- which(winners == u)
    norms <- map$code_norms
    norms[u] <- NaN
    second[rows] <- assign_chunk(data[rows, , drop = FALSE], map$codes, norms,
                                 map$weights, map$width)$unit
  }
  second
}

purity <- function(units, groups) {
  if (!length(units)) return(NA_real_)
  table <- table(units, groups)
  sum(apply(table, 1L, max)) / length(units)
}

print.kelvara_quality <- function(x, ...) {
  cat(sprintf("Map quality on %d rows\n", x$nrows))
  cat(sprintf("  mean similarity to winner  %.4f\n", x$mean_similarity))
  cat(sprintf("  share of empty units       %.4f\n", x$empty_units))
  cat(sprintf("  topographic error          %.4f\n", x$topographic_error))
  if (!is.na(x$purity)) cat(sprintf("  purity of units            %.4f\n", x$purity))
  invisible(x)
}
