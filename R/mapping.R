# map_patterns and map_quality: rows mapped onto a trained map chunk by chunk, quality figures.

check_newdata <- function(newdata, map, name = "newdata", find_infinite = TRUE) {
  newdata <- check_patterns(newdata, name, double = FALSE, missing = "rows", find_infinite = find_infinite)
  if (ncol(newdata) != ncol(map$codes)) {
    argument_error(name, "must have %d columns, as the map's codes have; it has %d",
                   ncol(map$codes), ncol(newdata))
  }
  newdata
}

map_patterns <- function(map, newdata, chunk_rows = NULL, cluster = NULL, max_missing = 0.3) {
  mapped_rows(check_map(map), newdata, chunk_rows, cluster, max_missing = max_missing)
}

# What map_patterns gives, for a checked map: the rows' arguments checked, then each row's unit
# and similarity, in a data frame named by the rows. predict() and plot() map rows through it.
# Rows that miss values are given the number of positions they were compared on (positions);
# rows beyond max_missing get unit NA (missing_limit).
mapped_rows <- function(map, newdata, chunk_rows, cluster, name = "newdata", max_missing = 0.3) {
  stopifnot(is_checked_map(map))
  newdata <- check_newdata(newdata, map, name, find_infinite = FALSE)
  chunk_rows <- check_chunk_rows(chunk_rows, ncol(newdata))
  max_missing <- check_max_missing(max_missing)
  fit <- infinite_rows_met(map_rows(map, newdata, chunk_rows, check_cluster(cluster)), newdata, map, name)
  fit <- missing_limit(fit, newdata, max_missing, name)
  mapped <- data.frame(unit = fit$unit, similarity = fit$similarity, row.names = rownames(newdata))
  if (!is.null(fit$positions)) mapped$positions <- fit$positions
  mapped
}

# The fit of rows checked without a look at their values (check_newdata with find_infinite =
# FALSE), once mapped: the chunks look for missing values anyway, a complete row holding Inf or
# -Inf has a norm out of range (an infinite square makes the sum Inf or NaN), and a chunk that
# misses values is looked over for Inf (assign_chunk). A fit whose chunks met one (infinite)
# has its rows checked in full, which names them in the error. Two passes over all the rows
# fewer than checking them first.
infinite_rows_met <- function(fit, x, map, name) {
  if (isTRUE(fit$infinite)) check_newdata(x, map, name)
  fit
}

# Units and similarities (and, with second = TRUE, second units) of the rows of x, chunk by
# chunk (chunk_rows, or NULL for the mapping default): each chunk is cut from x only when it is
# mapped. missing says whether any row missed values, infinite whether a row without missing
# values held Inf or -Inf.
map_rows <- function(map, x, chunk_rows = NULL, cluster = NULL, second = FALSE) {
  stopifnot(is_checked_map(map))
  n <- nrow(x)
  cluster <- mapping_nodes(cluster, n, ncol(x), nrow(map$codes), map$width)
  if (is.null(chunk_rows)) chunk_rows <- mapping_chunk_rows(ncol(x), nrow(map$codes), map$width)
  # with a cluster, at least one chunk per worker
  if (!is.null(cluster)) chunk_rows <- min(chunk_rows, max(1L, ceiling(n / length(cluster))))
  chunks <- row_chunks(n, chunk_rows)
  target <- mapping_target(map$codes, map$code_norms, map$weights, map$width)
  workers <- start_workers(cluster, length(chunks))
  load_workers(workers)
  parts <- cluster_apply(workers, length(chunks), function(i) x[chunks[[i]], , drop = FALSE],
                         "mapping its rows", "assign_chunk", target, second)
  fit <- bind_fits(parts, c("unit", "similarity", if (second) "second"))
  # the chunks looked for missing values already (missing_limit reads it)
  fit$missing <- any(vapply(parts, function(part) isTRUE(part$missing), NA))
  fit$infinite <- any(vapply(parts, function(part) isTRUE(part$infinite), NA))
  fit
}

# Mean similarity of rows to their winners, share of units that no row wins, topographic error
# and, when groups are given, the purity: the share of rows in their unit's largest group. One
# pass over the data, chunk by chunk, finds each row's best and second-best unit.
map_quality <- function(map, data, groups = NULL, max_missing = 0.3, cluster = NULL) {
  map <- check_map(map)
  found <- quality_fit(map, data, groups, max_missing, cluster)
  fit <- found$fit
  groups <- found$groups
  # rows beyond max_missing count in no figure
  beyond <- length(fit$beyond)
  if (beyond) {
    kept <- setdiff(seq_len(found$nrows), fit$beyond)
    fit <- lapply(fit[c("unit", "similarity", "second")], `[`, kept)
    if (!is.null(groups)) groups <- groups[kept]
  }
  nrows <- length(fit$unit)
  ncodes <- nrow(map$codes)
  counts <- unit_counts(fit$unit, ncodes)
  won <- !is.na(fit$unit)
  adjacent <- logical(nrows)
  both <- won & !is.na(fit$second)
  adjacent[both] <- neighbour_pairs(map$grid, fit$unit[both], fit$second[both])
  # rows without a group (NA) are left out of the purity, and counted
  grouped <- if (is.null(groups)) won else won & !is.na(groups)
  # rows that resemble no unit count with similarity 0
  quality <- list(mean_similarity = mean(ifelse(won, fit$similarity, 0)),
                  empty_units = mean(counts == 0L),
                  topographic_error = mean(!adjacent),
                  purity = if (is.null(groups)) NA_real_ else purity(fit$unit[grouped], groups[grouped]),
                  counts = counts, nrows = nrows,
                  ungrouped = if (is.null(groups)) 0L else sum(is.na(groups)),
                  beyond_missing = beyond, max_missing = found$max_missing,
                  units = unit_quality(fit, adjacent, if (is.null(groups)) NULL else groups, ncodes))
  class(quality) <- "kelvara_quality"
  quality
}

# map_quality's winners of rows in shards: each worker loads its shards and maps their rows onto
# the map, handing back each row's unit, similarity and second unit only (and, for a shard that
# misses values, each row's number of positions present), in shard order. Each row's result is
# its own, so it is the fit of the same rows in one matrix.
shard_quality_fit <- function(map, shards, cluster) {
  stopifnot(is_checked_map(map))
  workers <- start_workers(cluster, length(shards))
  load_workers(workers)
  npoints <- ncol(map$codes)
  found <- call_workers(workers, workers$nodes, "mapping the rows of its shards", "shard_fits",
                        mapping_target(map$codes, map$code_norms, map$weights, map$width), npoints,
                        each = shard_groups(workers, shards))
  fits <- unlist(found, recursive = FALSE)
  fit <- bind_fits(fits, c("unit", "similarity", "second"))
  if (any(!vapply(fits, function(f) is.null(f$positions), NA))) {
    fit$positions <- unlist(lapply(fits, function(f) if (is.null(f$positions)) rep(npoints, length(f$unit)) else f$positions))
  }
  fit
}

# On a worker: the rows of each shard of the group loaded, checked against the map's columns and
# mapped chunk by chunk with their second units; one fit per shard, with the rows' numbers of
# positions present when the shard misses values. The rows are dropped as soon as they are mapped.
shard_fits <- function(group, target, npoints) {
  collect <- garbage_collector()
  lapply(seq_along(group$shards), function(i) {
    rows <- shard_rows(group$shards[[i]], group$numbers[i], group$globals[[i]])
    if (ncol(rows) != npoints) {
      argument_error(shard_name(group$shards[[i]], group$numbers[i]),
                     "must have %d columns, as the map's codes have; it has %d", npoints, ncol(rows))
    }
    chunk_rows <- mapping_chunk_rows(npoints, nrow(target$codes), target$width)
    parts <- lapply(row_chunks(nrow(rows), chunk_rows), function(k) assign_chunk(rows[k, , drop = FALSE], target, TRUE))
    fit <- c(bind_fits(parts, c("unit", "similarity", "second")),
             list(positions = if (has_missing(rows)) present_counts(rows)))
    collect(2 * 8 * as.double(length(rows)))          # the rows and the chunks cut from them
    fit
  })
}

# map_quality's winners of its data, rows or shards, with the rows beyond max_missing given no
# unit (missing_limit) and the groups checked against the number of rows: the fit (unit,
# similarity, second unit per row), the groups, that number and max_missing.
quality_fit <- function(map, data, groups, max_missing, cluster) {
  cluster <- check_cluster(cluster)
  if (is_shards(data)) {
    shards <- check_shards(data)
    max_missing <- check_max_missing(max_missing)
    fit <- shard_quality_fit(map, shards, cluster)
    groups <- check_class_groups(groups, length(fit$unit), "'data'")
    if (!is.null(fit$positions)) {
      fit <- positions_limit(fit, fit$positions, ncol(map$codes), max_missing, "data", "left out")
    }
  } else {
    data <- check_newdata(data, map, "data", find_infinite = FALSE)
    groups <- check_class_groups(groups, nrow(data), "'data'")
    max_missing <- check_max_missing(max_missing)
    fit <- infinite_rows_met(map_rows(map, data, cluster = cluster, second = TRUE), data, map, "data")
    fit <- missing_limit(fit, data, max_missing, "data", "left out")
  }
  list(fit = fit, groups = groups, nrows = length(fit$unit), max_missing = max_missing)
}

# The same figures per unit, over the rows each unit wins: their number, their mean similarity
# to its code, the share of them whose second-best unit is not a grid neighbour, and with groups
# the share of its grouped rows in their largest group; NA for a unit without rows.
unit_quality <- function(fit, adjacent, groups, ncodes) {
  won <- !is.na(fit$unit)
  unit <- fit$unit[won]
  table <- data.frame(unit = seq_len(ncodes), rows = unit_counts(unit, ncodes),
                      mean_similarity = unit_means(fit$similarity, fit$unit, ncodes),
                      topographic_error = unit_means(as.double(!adjacent), fit$unit, ncodes))
  if (!is.null(groups)) {
    grouped <- !is.na(groups[won])
    tally <- unclass(table(factor(unit[grouped], levels = seq_len(ncodes)), groups[won][grouped]))
    totals <- rowSums(tally)
    table$purity <- ifelse(totals > 0, apply(tally, 1L, max) / totals, NA_real_)
  }
  table
}

# The mean of the values of each unit's rows (rows whose unit is NA count nowhere), NA for a unit
# without rows. plot(map, "quality") shows it for the similarities.
unit_means <- function(values, units, ncodes) {
  won <- !is.na(units)
  result <- rep(NA_real_, ncodes)
  if (!any(won)) return(result)
  sums <- rowsum(values[won], units[won], reorder = TRUE)
  held <- as.integer(rownames(sums))
  result[held] <- sums[, 1L] / unit_counts(units, ncodes)[held]
  result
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
