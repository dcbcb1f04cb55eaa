# wcc() on larger and harder inputs, wcc_dist() and cluster_units().

# Every similarity as the library forms it, one wccdist call per pair.
pairwise_wcc <- function(x, y, weights) {
  x_norms <- direct_norms(x, weights)
  y_norms <- direct_norms(y, weights)
  result <- matrix(0, nrow(x), nrow(y))
  for (i in seq_len(nrow(x))) for (j in seq_len(nrow(y))) {
    s <- .C("wccdist", x[i, ], y[j, ], ncol(x), as.double(weights), length(weights), r = double(1),
            PACKAGE = "kelvara")$r
    result[i, j] <- s / (y_norms[j] * x_norms[i])
  }
  result
}

set.seed(17)
signed_rows <- matrix(rnorm(70 * 300), 70, 300)               # two chunks of rows at 300 points
mostly_negative <- -abs(signed_rows[1:30, 1:40]) + 0.3        # most sums below 0
positive_rows <- abs(signed_rows[31:60, 1:40])               # every sum above 0
few_negative <- rbind(positive_rows, -positive_rows[c(4, 9), ])  # 2 of 32 rows below 0 to every code
spikes <- diag(40)[c(1, 5, 9, 9, 20, 33), ]                   # many sums exactly 0

test_that("wcc gives every similarity bit for bit as the library's sum over the norms", {
  cases <- list(
    list(x = signed_rows, y = NULL, window = 7),
    list(x = signed_rows, y = signed_rows[c(3, 70, 1), ], window = 1),
    list(x = signed_rows[c(3, 70, 1), ], y = signed_rows, window = 1),
    list(x = signed_rows[1:9, ], y = signed_rows, window = 4),
    list(x = mostly_negative, y = NULL, window = c(1, 0.3, -0.1)),
    list(x = mostly_negative, y = positive_rows, window = 3),
    list(x = positive_rows, y = NULL, window = 1),
    list(x = few_negative, y = positive_rows[1:5, ], window = 6),
    list(x = spikes, y = NULL, window = 1),
    list(x = spikes, y = spikes[2:3, ] - 0.5, window = 5)
  )
  for (case in cases) {
    y <- if (is.null(case$y)) case$x else case$y
    weights <- if (length(case$window) == 1L) lag_weights(case$window) else case$window
    expected <- pairwise_wcc(case$x, y, weights)
    info <- sprintf("%d x %d against %d rows, window %s", nrow(case$x), ncol(case$x), nrow(y),
                    paste(case$window, collapse = " "))
    expect_identical(wcc(case$x, case$y, window = case$window), expected, info = info)
  }
  # the reference sums are not symmetric bit for bit beyond lag 0, so a mirrored triangle would fail
  wide <- pairwise_wcc(signed_rows, signed_rows, lag_weights(7))
  expect_false(identical(wide, t(wide)))
  expect_true(any(pairwise_wcc(spikes, spikes, 1) == 0))
})

test_that("rows of norm 0 and sums that overflow give NaN next to exact values", {
  x <- rbind(c(1, -2, 3, 0), c(0, 0, 0, 0), c(-1, 0, 0, 2))
  expected <- pairwise_wcc(x, x, lag_weights(2))
  s <- wcc(x, window = 2)
  expect_identical(s, expected)
  expect_true(all(is.nan(s[2, ])) && all(is.nan(s[, 2])))
  # values whose products would overflow are brought into range first, by a power of two, and
  # give what the scaled rows give; a true 0 stays 0
  y <- rbind(c(0, 1, 0), c(0, 0, 0.5), c(1, 0, 1), c(-1, 0, -1), c(1e300, 0, 1e300))
  huge <- rbind(c(2, 0, -2), c(1e300, 1e300, -1e300))
  expect_true(all(is.nan(pairwise_wcc(huge, y, lag_weights(2))[2, ])))
  in_range <- function(m) m * 2^ifelse(apply(abs(m), 1, max) > 1e200, -997, 0)
  expect_identical(wcc(huge, y, window = 2), pairwise_wcc(in_range(huge), in_range(y), lag_weights(2)))
  # lag weights far from positive definite are refused, not turned into NaN similarities
  expect_error(wcc(rbind(c(2, 0, -2)), y, window = c(1, 1.7e308)), "'window'")
})

test_that("row names become the dimnames", {
  x <- signed_rows[1:3, 1:10]
  rownames(x) <- c("a", "b", "c")
  expect_identical(dimnames(wcc(x, window = 2)), list(c("a", "b", "c"), c("a", "b", "c")))
  expect_identical(dimnames(wcc(x, unname(x), window = 2)), list(c("a", "b", "c"), NULL))
  expect_null(dimnames(wcc(unname(x), window = 2)))
})

test_that("wcc_dist is 1 - wcc(x)[i, j] for i < j, as a dist that hclust and cmdscale take", {
  x <- signed_rows[1:12, 1:60]
  rownames(x) <- sprintf("r%d", 1:12)
  for (window in list(1, 6, c(1, 0.5, 0.1))) {
    d <- wcc_dist(x, window)
    s <- wcc(x, window = window)
    expect_s3_class(d, "dist")
    expect_identical(unclass(d)[seq_along(d)], (1 - t(s))[lower.tri(s)], info = paste(window, collapse = " "))
  }
  d <- wcc_dist(x, 6)
  expect_identical(attr(d, "Size"), 12L)
  expect_identical(attr(d, "Labels"), rownames(x))
  expect_identical(attr(d, "method"), "wcc")
  expect_false(attr(d, "Diag") || attr(d, "Upper"))
  expect_identical(hclust(d)$labels, rownames(x))
  expect_identical(dim(cmdscale(d, k = 2)), c(12L, 2L))
  expect_identical(length(wcc_dist(x[1, , drop = FALSE], 2)), 0L)
})

# A map whose codes are given and kept: training with rate 0 leaves them as they are.
map_with_codes <- function(codes, grid, window = 1) {
  quietly(train_map(codes, grid, window = window, passes = 1, phases = 1, rate = 0, codes = codes))
}

test_that("cluster_units cuts hclust's tree of the codes, groups numbered by their first unit", {
  set.seed(4)
  map <- train_map(small$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 5, phases = 1)
  tree_of <- function(method) hclust(wcc_dist(map$codes, map$weights), method)
  for (method in c("average", "complete", "single", "ward.D2", "centroid")) {
    for (k in c(1, 3, 12)) {
      groups <- cluster_units(map, k, method = method)
      cut <- cutree(tree_of(method), k)
      expect_identical(groups, match(cut, unique(cut)), info = sprintf("%s, k = %d", method, k))
    }
  }
  groups <- cluster_units(map, 4)
  expect_identical(groups, cluster_units(map, 4, method = "ward.D2"))   # the default linkage
  expect_type(groups, "integer")
  expect_identical(sort(unique(groups)), 1:4)
  expect_identical(groups[1], 1L)
  expect_identical(unique(groups), 1:4)
})

test_that("contiguous groups merge only units that touch on the grid", {
  # units 1 and 3 of a row of three have nearly one code, unit 2 another that is a little like
  # unit 3's: apart from the grid 1 and 3 form a group, on it 2 and 3
  codes <- rbind(c(1, 0, 0, 0), c(0, 1, 1, 0), c(1, 0, 0.01, 0))
  map <- map_with_codes(codes, map_grid(3, 1))
  expect_identical(cluster_units(map, 2), c(1L, 2L, 1L))
  expect_identical(cluster_units(map, 2, contiguous = TRUE), c(1L, 2L, 2L))
  # by hand on a row of four: d(1,2) = 0.1 merges first; then {1,2} and 3 are 0.45 apart on
  # average (0.3 and 0.6), 0.6 at most, 0.3 at least, against d(3,4) = 0.5
  d <- matrix(c(0, 0.1, 0.3, 0.9,
                0.1, 0, 0.6, 0.8,
                0.3, 0.6, 0, 0.5,
                0.9, 0.8, 0.5, 0), 4)
  touching <- kelvara:::neighbour_units(map_grid(4, 1))
  expect_identical(kelvara:::merge_neighbours(d, touching, 2, "average"), c(1L, 1L, 1L, 4L))
  expect_identical(kelvara:::merge_neighbours(d, touching, 2, "complete"), c(1L, 1L, 3L, 3L))
  expect_identical(kelvara:::merge_neighbours(d, touching, 2, "single"), c(1L, 1L, 1L, 4L))

  set.seed(4)
  big <- train_map(small$x, map_grid(5, 4, "hexagonal"), window = 20, passes = 5, phases = 1)
  neighbours <- kelvara:::neighbour_units(big$grid)
  connected <- function(members) {
    reached <- members[1]
    repeat {
      more <- setdiff(members[apply(neighbours[members, reached, drop = FALSE], 1, any)], reached)
      if (!length(more)) return(length(reached) == length(members))
      reached <- c(reached, more)
    }
  }
  for (method in c("average", "complete", "single", "ward.D2", "median")) {
    for (k in c(1, 2, 5, 20)) {
      groups <- cluster_units(big, k, method = method, contiguous = TRUE)
      expect_identical(sort(unique(groups)), seq_len(k), info = sprintf("%s, k = %d", method, k))
      expect_true(all(vapply(split(seq_along(groups), groups), connected, NA)),
                  info = sprintf("%s, k = %d", method, k))
    }
  }
})

test_that("bad clustering arguments are refused, naming them", {
  set.seed(4)
  map <- train_map(small$x, grid32, window = 5, passes = 2, phases = 1)
  cases <- list(
    list(quote(cluster_units(map, 0)), "'k' must be one whole number from 1 to 6"),
    list(quote(cluster_units(map, 7)), "'k' must be one whole number from 1 to 6"),
    list(quote(cluster_units(map, 2.5)), "'k' must be one whole number"),
    list(quote(cluster_units(map)), "argument \"k\" is missing"),
    list(quote(cluster_units(map, 2, method = "ward")), "'method' must be one of \"ward.D\", \"ward.D2\""),
    list(quote(cluster_units(map, 2, method = NA)), "'method' must be one of"),
    list(quote(cluster_units(map, 2, contiguous = NA)), "'contiguous' must be TRUE or FALSE"),
    list(quote(cluster_units(small$x, 2)), "'map' must be a map made by train_map\\(\\)"),
    list(quote(wcc_dist(data.frame(a = 1:3), 1)), "'x' must be a numeric matrix .* not a data frame"),
    list(quote(wcc_dist(small$x, 101)), "'window' is 101 lags wide"),
    list(quote(wcc_dist(small$x)), "argument \"window\" is missing")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("wcc_dist fills its blocks of columns exactly, and is the same at any scale of the rows", {
  x <- signed_rows[, 1:30]
  for (n in c(2, 3, 34, 70)) {
    rows <- x[seq_len(n), , drop = FALSE]
    s <- wcc(rows, window = 4)
    expect_identical(unclass(wcc_dist(rows, 4))[seq_len(n * (n - 1) / 2)], (1 - t(s))[lower.tri(s)], info = n)
  }
  # rows scaled by a power of two give the same similarities bit for bit; the others are brought
  # into range that way, whatever the scale of each row
  rows <- x[1:20, ]
  in_range <- wcc_dist(rows * 2^-520, 3)
  for (scale in c(1e200, 1e-160, 1e-200, 1e-300)) {
    scaled <- rows * scale
    expect_identical(unclass(wcc_dist(scaled, 3))[1:190], unclass(wcc_dist(scaled * 2^round(-log2(scale)), 3))[1:190],
                     info = scale)
  }
  expect_identical(unclass(wcc_dist(rows, 3))[1:190], unclass(in_range)[1:190])
  mixed <- rows * rep(c(1e-300, 1, 1e250, 1e-160), 5)
  expect_identical(unclass(wcc_dist(mixed, 3))[1:190],
                   unclass(wcc_dist(mixed * 2^round(-log2(abs(mixed[, 1]))), 3))[1:190])
})

# Agglomeration over the whole matrix of group distances: the closest touching pair first in the
# order which.min() reads the matrix, a merged group going by the first of its two.
merge_neighbours_dense <- function(distances, touching, k, method) {
  n <- nrow(distances)
  if (method == "ward.D2") distances <- distances^2
  diag(touching) <- FALSE
  size <- rep(1, n)
  group <- seq_len(n)
  for (step in seq_len(n - k)) {
    open <- ifelse(touching, distances, Inf)
    choice <- which.min(open)
    if (!is.finite(open[choice])) break
    a <- min(row(open)[choice], col(open)[choice])
    b <- max(row(open)[choice], col(open)[choice])
    updated <- kelvara:::lance_williams(distances[a, ], distances[b, ], distances[a, b], size[a], size[b], size, method)
    distances[a, ] <- updated
    distances[, a] <- updated
    touching[a, ] <- touching[a, ] | touching[b, ]
    touching[, a] <- touching[a, ]
    touching[a, a] <- FALSE
    touching[b, ] <- FALSE
    touching[, b] <- FALSE
    size[a] <- size[a] + size[b]
    group[group == b] <- a
  }
  group
}

test_that("contiguous merges are those of the whole matrix, ties included", {
  set.seed(9)
  for (shape in c("rectangular", "hexagonal")) for (toroidal in c(FALSE, TRUE)) {
    grid <- map_grid(5, 6, shape, toroidal)
    touching <- kelvara:::neighbour_units(grid)
    # the neighbours found a block at a time are neighbour_units' ones
    expect_identical(kelvara:::touching_units(grid), lapply(1:30, function(u) setdiff(which(touching[, u]), u)))
    points <- matrix(stats::rnorm(30 * 3), 30)
    d <- as.matrix(stats::dist(points))
    tied <- round(d * 2) / 2                           # many pairs at one distance
    for (method in kelvara:::cluster_methods) for (k in c(1, 4, 17)) {
      info <- sprintf("%s %s %s, k = %d", shape, toroidal, method, k)
      expect_identical(kelvara:::merge_neighbours(d, touching, k, method),
                       merge_neighbours_dense(d, touching, k, method), info = info)
      expect_identical(kelvara:::merge_neighbours(tied, touching, k, method),
                       merge_neighbours_dense(tied, touching, k, method), info = info)
    }
  }
})

test_that("a 1 x 1 map is one group", {
  map <- map_with_codes(rbind(c(1, 2, 3)), map_grid(1, 1))
  expect_identical(cluster_units(map, 1), 1L)
  expect_identical(cluster_units(map, 1, contiguous = TRUE), 1L)
})

test_that("as.data.frame() gives a map's units: position, rows, mean similarity, property and group", {
  set.seed(2)
  m <- train_map(small$x, grid32, window = 20, passes = 3, phases = 1)
  groups <- cluster_units(m, 2)
  units <- as.data.frame(m, property = small$group, clusters = groups)
  quality <- map_quality(m, small$x)$units
  expect_identical(names(units), c("unit", "column", "row", "x", "y", "rows", "mean_similarity", "property", "cluster"))
  expect_identical(units$unit, 1:6)
  expect_identical(units$column, rep(1:3, 2))
  expect_identical(units$row, rep(1:2, each = 3))
  expect_identical(cbind(x = units$x, y = units$y), m$grid$coords)
  expect_identical(units$rows, quality$rows)
  expect_identical(units$mean_similarity, quality$mean_similarity)
  expect_identical(units$property, predict(m, property = small$group, type = "units")$prediction)
  expect_identical(units$cluster, groups)
  # other rows: their counts and similarities
  other <- as.data.frame(m, data = small$x[1:8, ])
  expect_identical(other$rows, kelvara:::unit_counts(map_patterns(m, small$x[1:8, ])$unit, 6))
  expect_identical(as.data.frame(m)$property, NULL)
  expect_error(as.data.frame(m, clusters = 1:5), "'clusters' must be a vector with one group per unit \\(6\\)")
  expect_error(as.data.frame(m, colour = 1), "'colour' is not used by as.data.frame\\(\\) of a map")
})
