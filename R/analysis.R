# Work on a trained map's codes: WCC distances as a "dist", groups of units, neighbour similarity.

# 1 - similarity for the pairs i < j, each from S(x[i, ], x[j, ]) as wcc(x) has it in row i,
# column j; in the order of a "dist": by columns of its lower triangle, which is row i's pairs
# (i, j > i) one after another. The result is returned as a "dist" (labels and call as given): the
# attributes are set here, where the values have one reference; a caller setting them would copy
# them all.
wcc_dist_values <- function(x, weights, width, labels = NULL, call = NULL) {
  n <- nrow(x)
  values <- if (has_missing(x)) missing_dist_values(x, weights, width) else
    complete_dist_values(x, weights, width)
  attributes(values) <- list(Size = n, Labels = labels, Diag = FALSE, Upper = FALSE, method = "wcc",
                             call = call, class = "dist")
  values
}

# Rows with missing values, brought into range (scale_rows): the pairs of complete rows as
# complete_dist_values gives them, then each pair (i < j) with a row that misses values from
# S(x[i, ], x[j, ]) by the missing-value rule (masked_pairs): the rows before each masked row j,
# and the masked rows before each complete row j, in blocks of columns as for complete rows.
missing_dist_values <- function(x, weights, width) {
  x <- scale_rows(x)
  n <- nrow(x)
  missing <- is.na(x)
  x <- zero_missing(x)
  gaps <- which(rowSums(missing) > 0)
  whole <- setdiff(seq_len(n), gaps)
  values <- double(n * (n - 1) / 2)
  if (length(whole) >= 2L) {
    inner <- complete_dist_values(x[whole, , drop = FALSE], weights, width)
    first <- seq_len(length(whole) - 1L)
    at <- unlist(lapply(first, function(a) pair_index(whole[a], whole[-seq_len(a)], n)))
    values[at] <- inner
    rm(inner, at)
  }
  # the rows before each masked row, and the masked rows before each complete row
  tasks <- list(list(rows = seq_len(n), columns = gaps, limits = gaps - 1L),
                list(rows = gaps, columns = whole, limits = findInterval(whole, gaps)))
  # wider blocks than the complete rows' (an eighth of the columns), since each block cuts the
  # rows for its lags again; its similarities take at most a quarter of the result's size
  block_width <- max(length(dist_blocks(n)[[1L]]), ceiling(n / 8))
  for (task in tasks) {
    if (!length(task$rows) || !length(task$columns)) next
    for (block in row_chunks(length(task$columns), block_width)) {
      j <- task$columns[block]
      limits <- task$limits[block]
      s <- masked_pairs(x[task$rows, , drop = FALSE], missing[task$rows, , drop = FALSE],
                        x[j, , drop = FALSE], missing[j, , drop = FALSE], weights, width, limits)
      for (c in seq_along(j)) {
        used <- seq_len(limits[c])
        values[pair_index(task$rows[used], j[c], n)] <- 1 - s[used, c]
      }
    }
  }
  values
}

# Complete rows. Rows of extreme scale are first brought into range by a power of two
# (scale_rows), which leaves each similarity as the scaled rows give it. The result is filled in
# blocks of columns j, each block's sums at most a 64th of the result, then one column at a time,
# and a block's copies (its sums, and the few copies of a column each column makes) are counted to
# the garbage rule, so the whole takes little more than the result itself. The blocks cost no more
# library calls than one block would: each column's sums are one call per chunk of rows either way.
complete_dist_values <- function(x, weights, width) {
  x <- scale_rows(x)
  n <- nrow(x)
  norms <- c_norms(x, weights, width)
  values <- double(n * (n - 1) / 2)
  collect <- garbage_collector()
  for (columns in dist_blocks(n)) {
    last <- columns[length(columns)]
    if (last < 2L) next
    sums <- cross_sums(x[seq_len(last - 1L), , drop = FALSE], x[columns, , drop = FALSE], weights, width,
                       upper = TRUE, offset = columns[1L] - 1L)
    for (k in seq_along(columns)) {
      j <- columns[k]
      i <- seq_len(j - 1L)
      values[pair_index(i, j, n)] <- 1 - sums[i, k] / (norms[i] * norms[j])
    }
    copies <- 8 * 8 * as.double(length(sums))
    rm(sums)
    collect(copies)
  }
  values
}

# Where the pair i < j of n sits in a "dist" (as a double: n^2 / 2 may pass the largest integer).
pair_index <- function(i, j, n) {
  i <- as.double(i)
  n * (i - 1) - i * (i - 1) / 2 + (j - i)
}

# Blocks of columns for wcc_dist_values, of equal width: a block's sums matrix (at most n rows)
# holds at most max(n, npairs / 64) values.
dist_blocks <- function(n) {
  budget <- max(n, n * (n - 1) / 128)
  row_chunks(n, max(1L, as.integer(budget %/% n)))
}

wcc_dist <- function(x, window, max_missing = 0.3) {
  x <- check_patterns(x, "x", missing = "rows")
  lags <- check_window(window, ncol(x))
  max_missing <- check_max_missing(max_missing)
  beyond <- if (has_missing(x)) rows_beyond_limit(present_counts(x), ncol(x), max_missing, "x", "distances NA") else integer(0)
  distances <- wcc_dist_values(x, lags$weights, lags$width, rownames(x), match.call())
  if (length(beyond)) {
    n <- nrow(x)
    pairs <- unique(unlist(lapply(beyond, function(r) c(pair_index(seq_len(r - 1L), r, n),
                                                          if (r < n) pair_index(r, seq.int(r + 1L, n), n)))))
    distances[pairs] <- NA
  }
  distances
}

cluster_methods <- c("ward.D", "ward.D2", "single", "complete", "average", "mcquitty", "median", "centroid")

# Groups of units from the WCC distances of their codes. Both ways keep one "dist" of the codes
# (n^2 / 2 values for n units) and a copy of it, and take time of order n^2: hclust's, or the
# merges of merge_neighbours, each of which updates one group's distances and looks at the
# groups around it. A 1 x 1 map is one group.
# Ward's linkage on the distances (ward.D2) by default: on maps of known groups
# (benchmarks/linkage.R) it found the groups as well as any linkage and never cut off a group of
# one unit, which average linkage did on supervised maps of rows over a baseline.
cluster_units <- function(map, k, method = "ward.D2", contiguous = FALSE) {
  map <- check_map(map)
  nunits <- nrow(map$codes)
  k <- check_count(k, "k", 1, nunits)
  if (!is_text(method, cluster_methods)) {
    argument_error("method", "must be one of %s (as hclust() names them)",
                   paste(sprintf("\"%s\"", cluster_methods), collapse = ", "))
  }
  if (!is_flag(contiguous)) argument_error("contiguous", "must be TRUE or FALSE")
  if (nunits == 1L) return(1L)
  distances <- wcc_dist_values(map$codes, map$weights, map$width)
  if (!all_finite(distances)) {
    argument_error("map", "has codes whose WCC distances are not finite (a code of weighted norm 0?)")
  }
  groups <- if (contiguous) {
    merge_neighbours(distances, touching_units(map$grid), k, method)
  } else {
    stats::cutree(stats::hclust(distances, method = method), k = k)
  }
  # groups numbered in the order of their first units
  as.integer(match(groups, unique(groups)))
}

# Per unit, the units that touch it on the grid (neighbour_units' rule), read from the grid's
# distances a block of columns at a time so no n x n logical matrix is made.
touching_units <- function(grid) {
  distances <- grid$distances
  n <- ncol(distances)
  pairs <- lapply(row_chunks(n, distance_block(n)), function(columns) {
    near <- which(neighbour_units(list(distances = distances[, columns, drop = FALSE])), arr.ind = TRUE)
    cbind(unit = columns[near[, 2L]], other = near[, 1L])
  })
  pairs <- do.call(rbind, pairs)
  pairs <- pairs[pairs[, "unit"] != pairs[, "other"], , drop = FALSE]
  unname(split(pairs[, "other"], factor(pairs[, "unit"], levels = seq_len(n))))
}

# Agglomeration that only merges groups that touch on the grid: units start alone, and the
# closest pair of touching groups under the linkage is merged, until k groups are left. The
# distance of a merged group to the others follows the Lance-Williams update of hclust's methods.
# distances holds the pairs in the order of a "dist" (a full matrix is taken too), touching the
# units around each unit (a logical matrix is taken too). A group goes by its lowest unit; of
# pairs at one distance the pair with the lowest first group merges, and of those the one with
# the lowest second group (which.min's order over a whole matrix of the pairs).
# best[p] is group p's closest touching group q > p (partner[p]), so a merge of a and b only
# changes the best of a, of groups whose best was a or b, and of groups that now touch a.
merge_neighbours <- function(distances, touching, k, method) {
  # a plain vector, to be updated in place (the first update copies the caller's "dist")
  distances <- if (is.matrix(distances)) distances[lower.tri(distances)] else as.vector(distances)
  if (is.matrix(touching)) touching <- lapply(seq_len(ncol(touching)), function(u) which(touching[, u]))
  n <- length(touching)
  if (method == "ward.D2") distances <- distances^2
  around <- lapply(seq_len(n), function(u) sort(setdiff(touching[[u]], u)))
  size <- rep(1, n)
  group <- seq_len(n)
  live <- rep(TRUE, n)
  best <- rep(Inf, n)
  partner <- integer(n)
  closest_above <- function(p) {
    above <- around[[p]][around[[p]] > p]
    if (!length(above)) return(list(distance = Inf, partner = 0L))
    d <- distances[pair_index(p, above, n)]
    q <- which.min(d)
    list(distance = d[q], partner = above[q])
  }
  for (p in seq_len(n)) {
    found <- closest_above(p)
    best[p] <- found$distance
    partner[p] <- found$partner
  }
  for (step in seq_len(n - k)) {
    a <- which.min(best)
    if (!is.finite(best[a])) break   # only on a grid of parts that never touch
    b <- partner[a]
    others <- which(live)
    others <- others[others != a & others != b]
    to_a <- pair_index(pmin(others, a), pmax(others, a), n)
    to_b <- pair_index(pmin(others, b), pmax(others, b), n)
    distances[to_a] <- lance_williams(distances[to_a], distances[to_b], distances[pair_index(a, b, n)],
                                      size[a], size[b], size[others], method)
    size[a] <- size[a] + size[b]
    group[group == b] <- a
    live[b] <- FALSE
    best[b] <- Inf
    joined <- sort(setdiff(union(around[[a]], around[[b]]), c(a, b)))
    for (c in around[[b]]) around[[c]] <- sort(union(setdiff(around[[c]], b), if (c != a) a))
    around[[a]] <- joined
    around[b] <- list(integer(0))
    # a's best, and the best of every group below b that touches a now (its distance to a
    # changed, or its best was b); the rest keep theirs
    for (p in c(a, joined[joined < b])) {
      found <- closest_above(p)
      best[p] <- found$distance
      partner[p] <- found$partner
    }
  }
  group
}

# Distance from the merge of groups a and b to every group, from their distances to it.
lance_williams <- function(to_a, to_b, between, size_a, size_b, size, method) {
  joint <- size_a + size_b
  switch(method,
    single = pmin(to_a, to_b),
    complete = pmax(to_a, to_b),
    average = (size_a * to_a + size_b * to_b) / joint,
    mcquitty = (to_a + to_b) / 2,
    median = (to_a + to_b) / 2 - between / 4,
    centroid = (size_a * to_a + size_b * to_b) / joint - size_a * size_b * between / joint^2,
    ((size_a + size) * to_a + (size_b + size) * to_b - size * between) / (joint + size))   # ward.D, ward.D2
}

# Per unit, the mean over its grid neighbours v (each once, in ascending unit order; on a torus
# the wrapped ones too) of the WCC similarity S(code u, code v) / (A(v) * A(u)), formed as
# wccassign forms it: the library's cross-correlation sum over the product of the two norms. The
# similarities are added in that order in double precision and the total divided by their number,
# so the result is fixed bit for bit. Codes of extreme scale are taken as mapping takes them,
# brought into range (mapping_target). A unit without neighbours (a 1 x 1 map) gets NA.
neighbour_similarity <- function(map) neighbour_similarity_values(check_map(map))

# The same for a checked map.
neighbour_similarity_values <- function(map) {
  target <- mapping_target(map)
  codes <- matrix(target$codes_by_row, ncol = target$ncodes)   # one code per column
  norms <- target$code_norms
  neighbours <- neighbour_units(map$grid)
  result <- rep(NA_real_, target$ncodes)
  for (u in seq_len(target$ncodes)) {
    others <- setdiff(which(neighbours[u, ]), u)
    if (!length(others)) next
    total <- 0
    for (v in others) {
      total <- total + c_crosscorr(codes[, u], codes[, v], map$weights, map$width) / (norms[v] * norms[u])
    }
    result[u] <- total / length(others)
  }
  result
}

# A map's units as a data frame, one row per unit, for drawing with other graphics systems: the
# unit's grid column and row and its centre as plot() draws it, the rows it holds and their mean
# similarity to its code, and optionally a property and a group per unit.
as.data.frame.kelvara_map <- function(x, row.names = NULL, optional = FALSE, data = NULL, property = NULL,
                                      clusters = NULL, ...) {
  refuse_dots(list(...), "as.data.frame() of a map")
  map <- check_map(x, "x")
  grid <- map$grid
  ncodes <- nrow(map$codes)
  fit <- if (is.null(data)) list(unit = map$units, similarity = map$similarity)
         else mapped_rows(map, data, NULL, NULL, "data")
  index <- seq_len(ncodes) - 1L
  units <- data.frame(unit = seq_len(ncodes), column = index %% grid$xdim + 1L, row = index %/% grid$xdim + 1L,
                      x = grid$coords[, 1L], y = grid$coords[, 2L],
                      rows = unit_counts(fit$unit, ncodes),
                      mean_similarity = unit_means(fit$similarity, fit$unit, ncodes))
  if (!is.null(property)) units$property <- unit_property_values(map, property)
  if (!is.null(clusters)) {
    if (!is.atomic(clusters) || length(clusters) != ncodes || !is.null(dim(clusters))) {
      argument_error("clusters", "must be a vector with one group per unit (%d), as cluster_units() gives", ncodes)
    }
    units$cluster <- clusters
  }
  if (!is.null(row.names)) {
    if (length(row.names) != ncodes) argument_error("row.names", "must be NULL or one name per unit (%d)", ncodes)
    rownames(units) <- row.names
  }
  units
}
