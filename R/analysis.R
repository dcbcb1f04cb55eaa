# Work on a trained map's codes: WCC distances as a "dist", groups of units, neighbour similarity.

# 1 - similarity for the pairs i < j, each from S(x[i, ], x[j, ]) as wcc(x) has it in row i,
# column j; in the order of a "dist": by columns of its lower triangle.
wcc_dist_values <- function(x, weights, width) {
  norms <- c_norms(x, weights, width)
  sums <- cross_sums(x, x, weights, width, upper = TRUE)
  above <- upper.tri(sums)
  # the upper triangle read row by row is the lower triangle of the "dist" read column by column
  1 - t(sums / outer(norms, norms))[t(above)]
}

wcc_dist <- function(x, window) {
  x <- check_patterns(x, "x")
  lags <- check_window(window, ncol(x))
  n <- nrow(x)
  values <- if (n > 1L) wcc_dist_values(x, lags$weights, lags$width) else double(0)
  structure(values, Size = n, Labels = rownames(x), Diag = FALSE, Upper = FALSE,
            method = "wcc", call = match.call(), class = "dist")
}

cluster_methods <- c("ward.D", "ward.D2", "single", "complete", "average", "mcquitty", "median", "centroid")

cluster_units <- function(map, k, method = "average", contiguous = FALSE) {
  map <- check_map(map)
  nunits <- nrow(map$codes)
  k <- check_count(k, "k", 1, nunits)
  if (!is_text(method, cluster_methods)) {
    argument_error("method", "must be one of %s (as hclust() names them)",
                   paste(sprintf("\"%s\"", cluster_methods), collapse = ", "))
  }
  if (!is_flag(contiguous)) argument_error("contiguous", "must be TRUE or FALSE")
  distances <- structure(if (nunits > 1L) wcc_dist_values(map$codes, map$weights, map$width) else double(0),
                         Size = nunits, Diag = FALSE, Upper = FALSE, method = "wcc", class = "dist")
  if (any(!is.finite(distances))) {
    argument_error("map", "has codes whose WCC distances are not finite (a code of weighted norm 0?)")
  }
  groups <- if (contiguous) {
    merge_neighbours(as.matrix(distances), neighbour_units(map$grid), k, method)
  } else {
    stats::cutree(stats::hclust(distances, method = method), k = k)
  }
  # groups numbered in the order of their first units
  as.integer(match(groups, unique(groups)))
}

# Agglomeration that only merges groups that touch on the grid: units start alone, and the
# closest pair of touching groups under the linkage is merged, until k groups are left. The
# distance of a merged group to the others follows the Lance-Williams update of hclust's methods.
merge_neighbours <- function(distances, touching, k, method) {
  n <- nrow(distances)
  if (method == "ward.D2") distances <- distances^2
  diag(touching) <- FALSE
  size <- rep(1, n)
  group <- seq_len(n)
  # the distances of the pairs of live groups that touch, Inf for all other pairs
  open <- ifelse(touching, distances, Inf)
  for (step in seq_len(n - k)) {
    choice <- which.min(open)
    if (!length(choice) || !is.finite(open[choice])) break   # only on a grid of parts that never touch
    i <- (choice - 1L) %% n + 1L
    j <- (choice - 1L) %/% n + 1L
    a <- min(i, j)
    b <- max(i, j)
    updated <- lance_williams(distances[a, ], distances[b, ], distances[a, b], size[a], size[b], size, method)
    distances[a, ] <- updated
    distances[, a] <- updated
    touching[a, ] <- touching[a, ] | touching[b, ]
    touching[, a] <- touching[a, ]
    touching[a, a] <- FALSE
    touching[b, ] <- FALSE
    touching[, b] <- FALSE
    size[a] <- size[a] + size[b]
    group[group == b] <- a
    open[a, ] <- ifelse(touching[a, ], updated, Inf)
    open[, a] <- open[a, ]
    open[b, ] <- Inf
    open[, b] <- Inf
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
# so the result is fixed bit for bit. A unit without neighbours (a 1 x 1 map) gets NA.
neighbour_similarity <- function(map) neighbour_similarity_values(check_map(map))

# The same for a checked map.
neighbour_similarity_values <- function(map) {
  codes <- map$codes
  norms <- map$code_norms
  neighbours <- neighbour_units(map$grid)
  result <- rep(NA_real_, nrow(codes))
  for (u in seq_len(nrow(codes))) {
    others <- setdiff(which(neighbours[u, ]), u)
    if (!length(others)) next
    total <- 0
    for (v in others) {
      total <- total + c_crosscorr(codes[u, ], codes[v, ], map$weights, map$width) / (norms[v] * norms[u])
    }
    result[u] <- total / length(others)
  }
  result
}
