# Map grids: unit coordinates and the unit-distance matrix that the trainers read.

# Units are numbered along x first: unit i + (j - 1) * xdim sits in column i of row j. In a
# hexagonal grid odd rows (counted from 1 at the bottom) are shifted right by half a unit and
# rows lie sqrt(3)/2 apart, so every unit has its six neighbours at distance 1.
map_grid <- function(xdim, ydim, shape = c("rectangular", "hexagonal"), toroidal = FALSE) {
  xdim <- check_count(xdim, "xdim", upper = max_units, upper_what = "units along x")
  ydim <- check_count(ydim, "ydim", upper = max_units, upper_what = "units along y")
  shape <- match_choice(shape, c("rectangular", "hexagonal"), "shape")
  if (!is.logical(toroidal) || length(toroidal) != 1L || is.na(toroidal)) {
    argument_error("toroidal", "must be TRUE or FALSE")
  }
  if (toroidal && shape == "hexagonal" && ydim %% 2L != 0L) {
    argument_error("ydim", "must be even for a toroidal hexagonal grid, so that its rows wrap around")
  }
  nunits <- as.double(xdim) * ydim
  if (nunits > max_units) {
    argument_error("xdim", "times 'ydim' is %.0f units, more than the %d allowed (a unit-distance matrix of %.0f MB)",
                   nunits, max_units, nunits * nunits * 8 / 2^20)
  }
  coords <- grid_coords(xdim, ydim, shape)
  period <- grid_period(xdim, ydim, shape, toroidal)
  distances <- matrix(0, nunits, nunits)
  for (units in row_chunks(nunits, distance_block(nunits))) {
    distances[, units] <- unit_distances(coords, period, units)
  }
  grid <- list(xdim = xdim, ydim = ydim, shape = shape, toroidal = toroidal, coords = coords,
               distances = distances)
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

# Columns of the unit-distance matrix are made and checked this many at a time, so that the
# work matrices stay near 8 MB whatever the grid's size.
distance_block <- function(nunits) max(1L, as.integer(2^20 %/% nunits))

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

# Units that are each other's grid neighbours: distance 1, the nearest spacing in both shapes.
neighbour_units <- function(grid) abs(grid$distances - 1) < 1e-9

print.kelvara_grid <- function(x, ...) {
  refuse_dots(list(...), "print() of a grid")
  check_grid(x, "x")
  cat(sprintf("A %s map grid of %d x %d units%s\n", x$shape, x$xdim, x$ydim,
              if (x$toroidal) ", toroidal" else ""))
  invisible(x)
}

# The first radius of an ordering (or single) phase: two thirds of the largest unit distance, so
# that the first passes move most of the map towards each row and order it as a whole, and at
# least 2 so that small maps start with every unit's neighbours inside the neighbourhood.
default_radius <- function(grid) max(2, 2 * max(grid$distances) / 3)
