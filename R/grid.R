# Map grids: unit positions and distances, the grid's field rules, touching units and cluster edges.

# Units are numbered along x first: unit i + (j - 1) * xdim sits in column i of row j. In a
# hexagonal grid the even rows (2, 4, ..., counting from 1 at the bottom) are shifted right by
# half a unit and rows lie sqrt(3)/2 apart, so every unit has its six neighbours at distance 1.
map_grid <- function(xdim, ydim, shape = c("rectangular", "hexagonal"), toroidal = FALSE) {
  xdim <- check_count(xdim, "xdim", upper = max_units, upper_what = "units along x")
  ydim <- check_count(ydim, "ydim", upper = max_units, upper_what = "units along y")
  shape <- match_choice(shape, c("rectangular", "hexagonal"), "shape")
  toroidal <- check_flag(toroidal, "toroidal")
  if (toroidal && shape == "hexagonal" && ydim %% 2L != 0L) {
    argument_error("ydim", "must be even for a toroidal hexagonal grid, so that its rows wrap around")
  }
  nunits <- as.double(xdim) * ydim
  if (nunits > max_units) {
    argument_error("xdim", "times 'ydim' is %.0f units, more than the %d allowed (a unit-distance matrix of %.0f MB)",
                   nunits, max_units, nunits * nunits * 8 / 2^20)
  }
  grid <- list(xdim = xdim, ydim = ydim, shape = shape, toroidal = toroidal,
               coords = grid_coords(xdim, ydim, shape),
               distances = grid_distances(xdim, ydim, shape, toroidal))
  class(grid) <- "kelvara_grid"
  grid
}

grid_coords <- function(xdim, ydim, shape) {
  column <- rep(seq_len(xdim), times = ydim)
  row <- rep(seq_len(ydim), each = xdim)
  if (shape == "hexagonal") {
    cbind(x = column + ifelse(row %% 2L == 0L, 0.5, 0), y = row * sqrt(3) / 2)
  } else {
    cbind(x = as.double(column), y = as.double(row))
  }
}

# The lengths along x and y after which a toroidal grid wraps around; NULL for a flat grid.
grid_period <- function(xdim, ydim, shape, toroidal) {
  if (!toroidal) return(NULL)
  if (shape == "hexagonal") c(xdim, ydim * sqrt(3) / 2) else c(xdim, ydim)
}

# Euclidean distances from every unit to the units 'to' (columns of the unit-distance matrix);
# on a torus, the shortest over the wrapped copies. Each entry is computed on its own, so any
# block of columns has the bits of the whole matrix.
unit_distances <- function(coords, period = NULL, to = seq_len(nrow(coords))) {
  dx <- outer(coords[, 1L], coords[to, 1L], "-")
  dy <- outer(coords[, 2L], coords[to, 2L], "-")
  if (is.null(period)) return(sqrt(dx * dx + dy * dy))
  best <- matrix(Inf, nrow(coords), length(to))
  for (sx in -1:1) for (sy in -1:1) {
    ex <- dx + sx * period[1L]
    ey <- dy + sy * period[2L]
    best <- pmin(best, sqrt(ex * ex + ey * ey))
  }
  best
}

# The unit-distance matrix of a grid, derived from the fields it follows from. The last one made
# is kept with those fields as its key: map_grid() hands out that very object, so checking a
# grid's distances against their derivation (grid_fault) is, for a grid made in this session, a
# comparison of an object with itself, and for one read back from a file one comparison of its
# bits, where deriving them again takes seconds on a large grid. The one matrix kept is released
# when a grid of other fields is derived.
derived_distances <- new.env(parent = emptyenv())

grid_distances <- function(xdim, ydim, shape, toroidal) {
  key <- list(xdim = as.integer(xdim), ydim = as.integer(ydim), shape = shape, toroidal = toroidal)
  if (!identical(derived_distances$key, key)) {
    derived_distances$key <- NULL
    derived_distances$matrix <- NULL
    coords <- grid_coords(xdim, ydim, shape)
    period <- grid_period(xdim, ydim, shape, toroidal)
    nunits <- nrow(coords)
    distances <- matrix(0, nunits, nunits)
    for (units in row_chunks(nunits, distance_block(nunits))) {
      distances[, units] <- unit_distances(coords, period, units)
    }
    derived_distances$matrix <- distances
    derived_distances$key <- key
  }
  derived_distances$matrix
}


# Grids and maps are plain lists, so one read back from a damaged file, or edited by hand, can
# hold anything; the library would read its arrays with the sizes the other fields claim. One
# rule holds for every field: what can be derived from other fields (a grid's coordinates and
# unit distances, a map's code norms and window width) is derived, or checked bit for bit against
# its derivation; what cannot is checked against the rest. Each fault finder returns what is
# wrong, as "'field' must be ...", or NULL for a whole object.
grid_fault <- function(grid) {
  if (!is_whole(grid$xdim) || grid$xdim < 1 || grid$xdim > max_units) {
    return(sprintf("'xdim' must be a whole number from 1 to %d", max_units))
  }
  if (!is_whole(grid$ydim) || grid$ydim < 1 || grid$ydim > max_units) {
    return(sprintf("'ydim' must be a whole number from 1 to %d", max_units))
  }
  nunits <- as.double(grid$xdim) * grid$ydim
  if (nunits > max_units) return(sprintf("'xdim' times 'ydim' must be at most %d units", max_units))
  if (!is_text(grid$shape, c("rectangular", "hexagonal"))) return("'shape' must be \"rectangular\" or \"hexagonal\"")
  if (!is_flag(grid$toroidal)) return("'toroidal' must be TRUE or FALSE")
  if (grid$toroidal && grid$shape == "hexagonal" && grid$ydim %% 2 != 0) {
    return("'ydim' must be even in a toroidal hexagonal grid")
  }
  if (!is_number_matrix(grid$coords, nunits, 2L)) {
    return(sprintf("'coords' must be a %.0f x 2 matrix of finite numbers, one row per unit", nunits))
  }
  coords <- grid_coords(grid$xdim, grid$ydim, grid$shape)
  if (!within_text_rounding(as.double(grid$coords), as.double(coords))) {
    return(sprintf("'coords' must be the unit positions of a %d x %d %s grid, as map_grid() places them (make the grid again with map_grid())",
                   as.integer(grid$xdim), as.integer(grid$ydim), grid$shape))
  }
  distances <- grid$distances
  shape_fault <- sprintf("'distances' must be a %.0f x %.0f matrix of unit distances (finite, not negative)",
                         nunits, nunits)
  if (!is.matrix(distances) || !is.numeric(distances) || nrow(distances) != nunits ||
      ncol(distances) != nunits) {
    return(shape_fault)
  }
  expected <- grid_distances(grid$xdim, grid$ydim, grid$shape, grid$toroidal)
  if (identical(distances, expected)) return(NULL)
  # not the same matrix in every attribute: the values decide, and the message says where
  if (!all_finite(distances) || min(distances) < 0) return(shape_fault)
  for (units in row_chunks(nunits, distance_block(nunits))) {
    differ <- !apply(distances[, units, drop = FALSE] - expected[, units, drop = FALSE] <=
                       text_rounding * expected[, units, drop = FALSE] &
                     expected[, units, drop = FALSE] - distances[, units, drop = FALSE] <=
                       text_rounding * expected[, units, drop = FALSE], 2L, all)
    if (any(differ)) {
      return(sprintf("'distances' must be the unit distances of its xdim, ydim, shape and toroidal, as map_grid() computes them; unit %d's differ (make the grid again with map_grid())",
                     units[1L] - 1L + which.max(differ)))
    }
  }
  NULL
}

check_grid <- function(grid, name = "grid") {
  if (is_som_grid(grid)) return(from_som_grid(grid))
  if (!inherits(grid, "kelvara_grid") || !is.list(grid)) {
    argument_error(name, "must be a map grid made by map_grid(), or a list with xdim, ydim, topo and toroidal")
  }
  fault <- grid_fault(grid)
  if (!is.null(fault)) argument_error(name, "is not a whole map grid (as map_grid() makes it): its %s", fault)
  derived_grid(grid)
}

# A grid saved as text (saveRDS(ascii = TRUE), save(ascii = TRUE), serialize(ascii = TRUE)) comes
# back with its doubles written in 16 significant digits, which moves a value by at most about
# 2.5 ulps (5e-16 relative). Coordinates and distances that differ from their derivation by at
# most text_rounding relative are that round-off, and are taken as derived (derived_grid); any
# larger difference is an edit and is refused.
text_rounding <- 8 * .Machine$double.eps

within_text_rounding <- function(values, derived) {
  length(values) == length(derived) && all(abs(values - derived) <= text_rounding * abs(derived))
}

# A checked grid with its coordinates and distances replaced by their derivation where text
# round-off moved them, so that it gives the results of the grid it was saved from. The checks
# (check_grid, check_map) call it, and it alone writes the derivation's cache: distances that are
# its bits in every attribute are kept as the derivation, so that the grid's next check is a
# comparison of an object with itself. The fault finders only find faults.
derived_grid <- function(grid) {
  coords <- grid_coords(grid$xdim, grid$ydim, grid$shape)
  if (!identical(as.double(grid$coords), as.double(coords))) grid$coords[] <- coords
  distances <- grid_distances(grid$xdim, grid$ydim, grid$shape, grid$toroidal)
  if (identical(grid$distances, distances)) {
    derived_distances$matrix <- grid$distances
  } else {
    grid$distances[] <- distances
  }
  grid
}

# Units that are each other's grid neighbours: distance 1, the nearest spacing in both shapes.
neighbour_units <- function(grid) is_neighbour_distance(grid$distances)

# Whether units a[k] and b[k] are neighbours, for pairs of units, without the matrix of all.
neighbour_pairs <- function(grid, a, b) is_neighbour_distance(grid$distances[cbind(a, b)])

is_neighbour_distance <- function(distances) abs(distances - 1) < 1e-9

# Steps of length 1 from unit u to the units it touches, on a torus across the grid's edges
# too (a unit can touch another on two sides when the grid is 2 wide): one row of dx, dy each.
neighbour_steps <- function(grid, u, others) {
  period <- grid_period(grid$xdim, grid$ydim, grid$shape, toroidal = TRUE)
  shifts <- if (grid$toroidal) -1:1 else 0
  steps <- NULL
  for (sx in shifts) for (sy in shifts) {
    dx <- grid$coords[others, 1L] + sx * period[1L] - grid$coords[u, 1L]
    dy <- grid$coords[others, 2L] + sy * period[2L] - grid$coords[u, 2L]
    hit <- abs(sqrt(dx * dx + dy * dy) - 1) < 1e-9
    steps <- rbind(steps, cbind(dx, dy)[hit, , drop = FALSE])
  }
  steps
}

# The edges between touching units of different groups, each on both cells' sides (which on a
# torus are apart for units that meet across the edge of the grid): rows of x0, y0, x1, y1.
cluster_edges <- function(grid, clusters) {
  neighbours <- neighbour_units(grid)
  half <- if (grid$shape == "hexagonal") 0.5 / sqrt(3) else 0.5
  edges <- matrix(numeric(0), 0L, 4L, dimnames = list(NULL, c("x0", "y0", "x1", "y1")))
  for (u in seq_len(nrow(grid$coords))) {
    others <- which(neighbours[u, ] & clusters != clusters[u])
    if (!length(others)) next
    steps <- neighbour_steps(grid, u, others)
    mx <- grid$coords[u, 1L] + steps[, 1L] / 2
    my <- grid$coords[u, 2L] + steps[, 2L] / 2
    edges <- rbind(edges, cbind(x0 = mx - half * steps[, 2L], y0 = my + half * steps[, 1L],
                                x1 = mx + half * steps[, 2L], y1 = my - half * steps[, 1L]))
  }
  rownames(edges) <- NULL
  edges
}

# A grid described as a list (not made by map_grid()) of xdim, ydim, topo ("rectangular" or
# "hexagonal") and optionally toroidal, as grids are often written down in R.
is_som_grid <- function(grid) {
  is.list(grid) && !inherits(grid, "kelvara_grid") && all(c("xdim", "ydim", "topo") %in% names(grid))
}

# The map_grid() of such a list. Its units are taken to be numbered as here, along x first from
# the bottom row, and its rectangular grid is the same; but its hexagonal grid is taken to shift
# the odd rows (1, 3, ...) right by half a unit, where map_grid() shifts the even rows: the
# converted grid is that grid's mirror image left to right. Unit i of row j here has the
# neighbours unit xdim + 1 - i of row j has in the list's grid (columns counted from the other
# side); a toroidal grid wraps the same way in both. Its own unit positions and any neighbourhood settings are not read.
from_som_grid <- function(grid) {
  toroidal <- if (is.null(grid$toroidal)) FALSE else grid$toroidal
  if (!is_text(grid$topo, c("rectangular", "hexagonal"))) {
    argument_error("grid", "as a list with xdim, ydim and topo must have topo \"rectangular\" or \"hexagonal\"")
  }
  map_grid(grid$xdim, grid$ydim, grid$topo, toroidal)
}
