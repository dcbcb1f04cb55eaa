# Map grids: unit coordinates and the unit-distance matrix that the trainers read.

# Units are numbered along x first: unit i + (j - 1) * xdim sits in column i of row j. In a
# hexagonal grid odd rows (counted from 1 at the bottom) are shifted right by half a unit and
# rows lie sqrt(3)/2 apart, so every unit has its six neighbours at distance 1.
map_grid <- function(xdim, ydim, shape = c("rectangular", "hexagonal"), toroidal = FALSE) {
  xdim <- check_count(xdim, "xdim")
  ydim <- check_count(ydim, "ydim")
  if (!is.character(shape) || length(shape) < 1L || !(shape[1L] %in% c("rectangular", "hexagonal"))) {
    argument_error("shape", "must be \"rectangular\" or \"hexagonal\"")
  }
  shape <- shape[1L]
  if (!is.logical(toroidal) || length(toroidal) != 1L || is.na(toroidal)) {
    argument_error("toroidal", "must be TRUE or FALSE")
  }
  if (toroidal && shape == "hexagonal" && ydim %% 2L != 0L) {
    argument_error("ydim", "must be even for a toroidal hexagonal grid, so that its rows wrap around")
  }
  nunits <- as.double(xdim) * ydim
  if (nunits * nunits > max_c_length) {
    argument_error("xdim", "times 'ydim' is %.0f units; the unit-distance matrix must have fewer than 2^31 entries", nunits)
  }
  column <- rep(seq_len(xdim), times = ydim)
  row <- rep(seq_len(ydim), each = xdim)
  if (shape == "hexagonal") {
    coords <- cbind(x = column + ifelse(row %% 2L == 0L, 0.5, 0), y = row * sqrt(3) / 2)
    period <- c(xdim, ydim * sqrt(3) / 2)
  } else {
    coords <- cbind(x = as.double(column), y = as.double(row))
    period <- c(xdim, ydim)
  }
  grid <- list(xdim = xdim, ydim = ydim, shape = shape, toroidal = toroidal, coords = coords,
               distances = unit_distances(coords, if (toroidal) period else NULL))
  class(grid) <- "kelvara_grid"
  grid
}

# Euclidean distances between units; on a torus, the shortest over the wrapped copies.
unit_distances <- function(coords, period = NULL) {
  dx <- outer(coords[, 1L], coords[, 1L], "-")
  dy <- outer(coords[, 2L], coords[, 2L], "-")
  if (is.null(period)) return(sqrt(dx * dx + dy * dy))
  best <- matrix(Inf, nrow(coords), nrow(coords))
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
  check_grid(x, "x")
  cat(sprintf("A %s map grid of %d x %d units%s\n", x$shape, x$xdim, x$ydim,
              if (x$toroidal) ", toroidal" else ""))
  invisible(x)
}

# The first radius of an ordering (or single) phase: two thirds of the largest unit distance, so
# that the first passes move most of the map towards each row and order it as a whole, and at
# least 2 so that small maps start with every unit's neighbours inside the neighbourhood.
default_radius <- function(grid) max(2, 2 * max(grid$distances) / 3)
