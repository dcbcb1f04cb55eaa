# Argument checks, made before anything reaches the library: the entry points trust their
# arguments, so every failure a user can cause must be an R error raised here, naming the argument.

# .C takes vectors of at most this many elements, and every count the library reads is an int.
max_c_length <- .Machine$integer.max

argument_error <- function(name, expected, ...) {
  stop(sprintf("'%s' %s", name, sprintf(expected, ...)), call. = FALSE)
}

# A few row numbers for a message: "3, 8, 11" or "3, 8, 11, ... (27 rows)".
row_list <- function(rows) {
  shown <- paste(utils::head(rows, 5L), collapse = ", ")
  if (length(rows) > 5L) shown <- sprintf("%s, ... (%d rows)", shown, length(rows))
  shown
}

is_whole <- function(x) is.numeric(x) && length(x) == 1L && is.finite(x) && x == round(x)

# One whole number in [lower, upper], returned as an integer.
check_count <- function(x, name, lower = 1, upper = max_c_length) {
  if (!is_whole(x) || x < lower || x > upper) {
    if (upper == max_c_length) {
      argument_error(name, "must be one whole number of at least %s (and at most %d)",
                     format(lower), max_c_length)
    }
    argument_error(name, "must be one whole number from %s to %s", format(lower), format(upper))
  }
  as.integer(x)
}

# One finite number in [lower, upper].
check_number <- function(x, name, lower, upper) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x < lower || x > upper) {
    argument_error(name, "must be one number from %s to %s", format(lower), format(upper))
  }
  as.double(x)
}

# A pattern matrix, one pattern per row, of finite numbers. A plain vector is one pattern.
# Returns a double matrix; the caller's object is never changed.
check_patterns <- function(x, name) {
  if (is.data.frame(x)) {
    argument_error(name, "must be a numeric matrix with one pattern per row, not a data frame (use as.matrix())")
  }
  if (is.numeric(x) && is.null(dim(x))) x <- matrix(x, nrow = 1L)
  if (!is.matrix(x) || !is.numeric(x)) {
    argument_error(name, "must be a numeric matrix with one pattern per row")
  }
  if (nrow(x) < 1L || ncol(x) < 1L) {
    argument_error(name, "must have at least one row and one column")
  }
  if (ncol(x) > max_c_length) argument_error(name, "must have at most %d columns", max_c_length)
  # a row with NA, NaN or Inf has a sum that is not finite; only such rows are looked at in
  # full, so no logical matrix the size of x is made
  suspects <- which(!is.finite(rowSums(x)))
  bad <- suspects[rowSums(!is.finite(x[suspects, , drop = FALSE])) > 0]
  if (length(bad)) {
    argument_error(name, "must hold finite values only: row(s) %s hold NA, NaN or Inf", row_list(bad))
  }
  storage.mode(x) <- "double"
  x
}

# The lag window: one whole number (a width, triangular weights) or a vector of lag weights that
# starts with 1, the weight of lag 0. Returns list(weights, width) for the library.
check_window <- function(window, npoints, name = "window") {
  if (!is.numeric(window) || length(window) < 1L || any(!is.finite(window))) {
    argument_error(name, "must be a window width (one whole number) or a vector of finite lag weights")
  }
  if (length(window) == 1L) {
    width <- check_count(window, name)
  } else {
    if (window[1L] != 1) {
      argument_error(name, "as lag weights must start with 1, the weight of lag 0 (as lag_weights() gives)")
    }
    width <- length(window)
  }
  # before the weights are made: a huge width would otherwise allocate them first
  if (width > npoints) {
    argument_error(name, "is %d lags wide, more than the pattern length %d", width, npoints)
  }
  weights <- if (length(window) == 1L) lag_weights(width) else as.double(window)
  list(weights = weights, width = as.integer(width))
}

is_text <- function(x, choices) is.character(x) && length(x) == 1L && x %in% choices

is_flag <- function(x) is.logical(x) && length(x) == 1L && !is.na(x)

is_number_matrix <- function(x, nrows = NULL, ncols = NULL) {
  is.matrix(x) && is.numeric(x) && nrow(x) >= 1L && ncol(x) >= 1L &&
    (is.null(nrows) || nrow(x) == nrows) && (is.null(ncols) || ncol(x) == ncols) && all(is.finite(x))
}

# Grids and maps are plain lists, so one read back from a damaged file, or edited by hand, can
# hold anything; the library would read its arrays with the sizes the other fields claim. Each
# fault finder returns what is wrong, as "'field' must be ...", or NULL for a whole object.
grid_fault <- function(grid) {
  if (!is_whole(grid$xdim) || grid$xdim < 1) return("'xdim' must be a whole number of at least 1")
  if (!is_whole(grid$ydim) || grid$ydim < 1) return("'ydim' must be a whole number of at least 1")
  nunits <- as.double(grid$xdim) * grid$ydim
  if (nunits * nunits > max_c_length) return("'xdim' times 'ydim' must be fewer units than the library can take")
  if (!is_text(grid$shape, c("rectangular", "hexagonal"))) return("'shape' must be \"rectangular\" or \"hexagonal\"")
  if (!is_flag(grid$toroidal)) return("'toroidal' must be TRUE or FALSE")
  if (!is_number_matrix(grid$coords, nunits, 2L)) {
    return(sprintf("'coords' must be a %.0f x 2 matrix of finite numbers, one row per unit", nunits))
  }
  if (!is_number_matrix(grid$distances, nunits, nunits) || any(grid$distances < 0)) {
    return(sprintf("'distances' must be a %.0f x %.0f matrix of unit distances (finite, not negative)",
                   nunits, nunits))
  }
  NULL
}

map_fault <- function(map) {
  if (!inherits(map$grid, "kelvara_grid") || !is.list(map$grid)) return("'grid' must be a map grid made by map_grid()")
  fault <- grid_fault(map$grid)
  if (!is.null(fault)) return(sprintf("grid's %s", fault))
  ncodes <- nrow(map$grid$coords)
  codes <- map$codes
  if (!is_number_matrix(codes)) return("'codes' must be a numeric matrix of finite values, one code per row")
  if (nrow(codes) != ncodes) {
    return(sprintf("'codes' must have one row per unit of its grid (%d); it is %d x %d",
                   ncodes, nrow(codes), ncol(codes)))
  }
  npoints <- ncol(codes)
  if (!is.numeric(map$code_norms) || length(map$code_norms) != ncodes) {
    return(sprintf("'code_norms' must be %d numbers, one per code", ncodes))
  }
  weights <- map$weights
  if (!is.numeric(weights) || length(weights) < 1L || length(weights) > npoints ||
      any(!is.finite(weights)) || weights[1L] != 1) {
    return(sprintf("'weights' must be finite lag weights starting with 1, at most %d (the code length)", npoints))
  }
  if (!is_whole(map$width) || map$width != length(weights)) {
    return(sprintf("'width' must be the number of its lag weights (%d)", length(weights)))
  }
  units <- map$units
  if (!is.numeric(units) || length(units) < 1L || anyNA(units) || any(units != round(units)) ||
      any(units < 0) || any(units > ncodes)) {
    return(sprintf("'units' must be unit numbers from 0 to %d, one per training row", ncodes))
  }
  if (!is.numeric(map$similarity) || length(map$similarity) != length(units)) {
    return(sprintf("'similarity' must be %d numbers, one per training row", length(units)))
  }
  if (!is_whole(map$nobj) || map$nobj != length(units)) {
    return(sprintf("'nobj' must be the number of training rows (%d)", length(units)))
  }
  nblocks <- if (inherits(map, "kelvara_xyf")) 2L else 1L
  if (!is.matrix(map$changes) || !is.numeric(map$changes) || nrow(map$changes) < 1L ||
      ncol(map$changes) != nblocks) {
    return(sprintf("'changes' must be a numeric matrix with a row per pass and %d column(s)", nblocks))
  }
  if (!is_whole(map$passes) || map$passes != nrow(map$changes)) {
    return(sprintf("'passes' must be the number of rows of 'changes' (%d)", nrow(map$changes)))
  }
  if (!is.numeric(map$rate) || length(map$rate) != 2L) return("'rate' must be two learning rates")
  if (!is.numeric(map$radius) || length(map$radius) != 1L) return("'radius' must be one number")
  if (nblocks == 2L) {
    if (!is_number_matrix(map$ycodes, ncodes)) {
      return(sprintf("'ycodes' must be a numeric matrix of finite values with %d rows, one per code", ncodes))
    }
    if (!is_text(map$ytype, c("factor", "logical", "binary", "numeric"))) {
      return("'ytype' must be \"factor\", \"logical\", \"binary\" or \"numeric\"")
    }
    if (map$ytype == "factor" && (!is.character(map$ylevels) || length(map$ylevels) != ncol(map$ycodes))) {
      return(sprintf("'ylevels' must be %d class names, one per column of 'ycodes'", ncol(map$ycodes)))
    }
    if (!is_text(map$ydistance, c("euclidean", "mismatch"))) return("'ydistance' must be \"euclidean\" or \"mismatch\"")
    if (!is.numeric(map$xweight) || length(map$xweight) != 1L) return("'xweight' must be one number")
  }
  NULL
}

check_grid <- function(grid, name = "grid") {
  if (!inherits(grid, "kelvara_grid") || !is.list(grid)) argument_error(name, "must be a map grid made by map_grid()")
  fault <- grid_fault(grid)
  if (!is.null(fault)) argument_error(name, "is not a whole map grid (as map_grid() makes it): its %s", fault)
  grid
}

# Returns the map with the fields handed to the library in the types .C must pass.
check_map <- function(map, name = "map") {
  if (!inherits(map, "kelvara_map") || !is.list(map)) {
    argument_error(name, "must be a map made by train_map() or train_xyf()")
  }
  fault <- map_fault(map)
  if (!is.null(fault)) {
    argument_error(name, "is not a whole map (as train_map() or train_xyf() make it): its %s", fault)
  }
  map$width <- as.integer(map$width)
  map$weights <- as.double(map$weights)
  map$code_norms <- as.double(map$code_norms)
  map
}

# Rows whose weighted norm is 0, NaN or infinite make every similarity with them NaN (or 0), and a
# trainer that draws such a row stops mid-run; they are named before any training starts.
check_norms <- function(norms, name) {
  bad <- which(!(is.finite(norms) & norms > 0))
  if (length(bad)) {
    argument_error(name, "has row(s) %s whose weighted norm is 0 or NaN, or infinite (an all-zero row, lag weights that are not positive definite for it, or values too large to square)",
                   row_list(bad))
  }
  invisible(norms)
}

# The learning rate at the first pass and the one it moves towards; one number means both.
check_rate <- function(rate, name = "rate") {
  if (!is.numeric(rate) || !(length(rate) %in% 1:2) || any(!is.finite(rate)) ||
      any(rate < 0) || any(rate > 1)) {
    argument_error(name, "must be one or two learning rates from 0 to 1 (first pass, and the rate it moves towards)")
  }
  as.double(rep_len(rate, 2L))
}

# Training runs in one call: its arrays and its step count (passes x rows) must fit in an int.
check_training_size <- function(nobj, npoints, ncodes, passes, name) {
  if (as.double(nobj) * npoints > max_c_length) {
    argument_error(name, "has %.0f values, more than the %d that one training call can take; train on fewer rows (mapping takes any number)",
                   as.double(nobj) * npoints, max_c_length)
  }
  if (as.double(passes) * nobj > max_c_length) {
    argument_error("passes", "times the rows of '%s' is %.0f steps, more than %d; use fewer passes or rows",
                   name, as.double(passes) * nobj, max_c_length)
  }
  if (as.double(ncodes) * npoints > max_c_length || as.double(ncodes) * ncodes > max_c_length) {
    argument_error("grid", "has too many units (%d) for patterns of %d points", ncodes, npoints)
  }
  invisible(TRUE)
}

# Groups of rows, as a factor: NULL, or a vector (factor, character, numbers) with one value per row.
check_groups <- function(groups, nrows, rows, name = "groups") {
  if (is.null(groups)) return(NULL)
  if (!is.atomic(groups) || length(groups) != nrows || anyNA(groups)) {
    argument_error(name, "must have one value, not NA, per row of %s (%d), in a factor or vector",
                   rows, nrows)
  }
  as.factor(groups)
}

# A cluster from the parallel package, or NULL: a list of one or more nodes, each a classed
# list (the class picks how parallel talks to it).
check_cluster <- function(cluster, name = "cluster") {
  if (is.null(cluster)) return(cluster)
  nodes_ok <- is.list(cluster) && length(cluster) >= 1L &&
    all(vapply(cluster, function(node) is.list(node) && !is.null(oldClass(node)), NA))
  if (!inherits(cluster, "cluster") || !nodes_ok) {
    argument_error(name, "must be NULL or a cluster made by parallel::makeCluster()")
  }
  cluster
}
