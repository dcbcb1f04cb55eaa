# The map object: its one constructor, its field rules, and the check that validates and derives it.

# A map as every trainer makes it: the codes and their grid and weights, the change trace (a
# column per block of codes), each training row's unit and similarity (named by the rows), the
# training settings and, for a supervised map, its Y: list(codes, xweight, type, levels, distance).
# A batch map also keeps each pass's mean WCC similarity of the rows to their winning codes
# (pass_similarity), which no later step can recover.
new_map <- function(codes, grid, weights, changes, fit, row_names, training, y = NULL,
                    pass_similarity = NULL) {
  map <- c(list(codes = codes),
           if (!is.null(y)) list(ycodes = y$codes),
           list(grid = grid, weights = weights, changes = changes,
                units = stats::setNames(fit$unit, row_names),
                similarity = stats::setNames(fit$similarity, row_names),
                training = training, nobj = length(fit$unit)),
           if (!is.null(pass_similarity)) list(pass_similarity = pass_similarity),
           if (!is.null(y)) list(xweight = y$xweight, ytype = y$type, ylevels = y$levels,
                                 ydistance = y$distance))
  class(map) <- if (is.null(y)) "kelvara_map" else c("kelvara_xyf", "kelvara_map")
  map
}

# A map's training settings: one row per phase, whose passes add up to the rows of its trace.
training_fault <- function(training, npasses) {
  columns <- c("phase", "passes", "rate_first", "rate_last", "radius")
  if (!is.data.frame(training) || nrow(training) < 1L || !identical(names(training), columns) ||
      !is.character(training$phase) ||
      !all(training$phase %in% c("single", online_phases, "batch")) ||
      !is.numeric(training$passes) || anyNA(training$passes) ||
      any(training$passes < 1 | training$passes != round(training$passes)) ||
      !is.numeric(training$rate_first) || !is.numeric(training$rate_last) ||
      !is.numeric(training$radius)) {
    return(sprintf("'training' must be a data frame with one row per phase and the columns %s",
                   paste(columns, collapse = ", ")))
  }
  if (sum(training$passes) != npasses) {
    return(sprintf("'training' must have passes that add up to the rows of 'changes' (%d)", npasses))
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
  weights <- map$weights
  if (!is.numeric(weights) || length(weights) < 1L || length(weights) > min(npoints, max_width) ||
      !all_finite(weights) || weights[1L] != 1) {
    return(sprintf("'weights' must be finite lag weights starting with 1, at most %d (the code length)",
                   min(npoints, max_width)))
  }
  if (!definite_window(as.double(weights), npoints)) return(sprintf("'weights' %s", window_fault(npoints)))
  units <- map$units
  if (!is.numeric(units) || length(units) < 1L ||
      !all(is.na(units) | (units == round(units) & units >= 0 & units <= ncodes))) {
    return(sprintf("'units' must be unit numbers from 1 to %d (NA for none), one per training row", ncodes))
  }
  similarity <- map$similarity
  if (!is.numeric(similarity) || length(similarity) != length(units)) {
    return(sprintf("'similarity' must be %d numbers, one per training row", length(units)))
  }
  none <- is.na(units) | units == 0
  if (!identical(unname(none), unname(is.na(similarity) | (none & similarity == 0))) ||
      any(similarity[!none] <= 0 | similarity[!none] > 1 + 1e-12)) {
    return("'similarity' must hold each training row's similarity to its unit (above 0, at most 1), NA where 'units' is NA")
  }
  if (!is_whole(map$nobj) || map$nobj != length(units)) {
    return(sprintf("'nobj' must be the number of training rows (%d)", length(units)))
  }
  nblocks <- if (inherits(map, "kelvara_xyf")) 2L else 1L
  if (!is.matrix(map$changes) || !is.numeric(map$changes) || nrow(map$changes) < 1L ||
      ncol(map$changes) != nblocks) {
    return(sprintf("'changes' must be a numeric matrix with a row per pass and %d column(s)", nblocks))
  }
  fault <- training_fault(map$training, nrow(map$changes))
  if (!is.null(fault)) return(fault)
  fault <- pass_similarity_fault(map$pass_similarity, nrow(map$changes))
  if (!is.null(fault)) return(fault)
  if (nblocks == 2L) return(y_fault(map, ncodes))
  NULL
}

# A batch map's per-pass mean similarity: absent, or one number per pass (NA for a pass in which
# no row won a unit), each a mean of similarities, so at most 1.
pass_similarity_fault <- function(similarity, npasses) {
  if (is.null(similarity)) return(NULL)
  if (!is.numeric(similarity) || length(similarity) != npasses ||
      any(!is.na(similarity) & (similarity < -1 | similarity > 1 + 1e-12))) {
    return(sprintf("'pass_similarity' must be %d numbers from -1 to 1 (NA for none), one per pass", npasses))
  }
  NULL
}

# The Y side of a supervised map: its codes, and the type, class names and distance that say how
# they are read; the class names must be the Y codes' column names, in their order.
y_fault <- function(map, ncodes) {
  if (!is_number_matrix(map$ycodes, ncodes)) {
    return(sprintf("'ycodes' must be a numeric matrix of finite values with %d rows, one per code", ncodes))
  }
  if (!is_text(map$ytype, c("factor", "logical", "binary", "numeric"))) {
    return("'ytype' must be \"factor\", \"logical\", \"binary\" or \"numeric\"")
  }
  if (map$ytype == "factor") {
    if (!is.character(map$ylevels) || length(map$ylevels) != ncol(map$ycodes) || anyNA(map$ylevels)) {
      return(sprintf("'ylevels' must be %d class names, one per column of 'ycodes'", ncol(map$ycodes)))
    }
    if (anyDuplicated(map$ylevels)) {
      return(sprintf("'ylevels' must be distinct class names; \"%s\" is there twice",
                     map$ylevels[anyDuplicated(map$ylevels)]))
    }
    if (!identical(colnames(map$ycodes), map$ylevels)) {
      return("'ylevels' must be the column names of 'ycodes', in their order (the class of each Y code column)")
    }
  } else if (!is.null(map$ylevels)) {
    return(sprintf("'ylevels' must be NULL for Y of type \"%s\": class names belong to a map of type \"factor\"",
                   map$ytype))
  }
  if (map$ytype != "numeric") {
    fault <- share_fault(map$ycodes, map$ytype == "factor")
    if (!is.null(fault)) return(fault)
  }
  if (!is_text(map$ydistance, c("euclidean", "mismatch"))) return("'ydistance' must be \"euclidean\" or \"mismatch\"")
  if ((map$ytype == "numeric") != (map$ydistance == "euclidean")) {
    return(sprintf("'ydistance' must be \"%s\" for Y of type \"%s\"",
                   if (map$ytype == "numeric") "euclidean" else "mismatch", map$ytype))
  }
  if (!is.numeric(map$xweight) || length(map$xweight) != 1L || !is.finite(map$xweight) ||
      map$xweight < 0 || map$xweight > 1) {
    return("'xweight' must be one number from 0 to 1")
  }
  NULL
}

# How far a class map's Y codes may stray from shares: training moves them by convex steps (or
# means) of 0/1 rows, which keeps each in [0, 1] and a factor's rows summing to 1 up to rounding
# errors far below this.
share_tolerance <- 1e-8

# The Y codes of a class map are shares: each in [0, 1] (the share of rows with the class, or
# with TRUE), and for a factor each row's shares add up to 1.
share_fault <- function(ycodes, classes) {
  outside <- which(rowSums(ycodes < -share_tolerance | ycodes > 1 + share_tolerance) > 0)
  if (length(outside)) {
    return(sprintf("'ycodes' must be shares from 0 to 1 (within %g); row(s) %s are not", share_tolerance,
                   row_list(outside)))
  }
  if (classes) {
    off <- which(abs(rowSums(ycodes) - 1) > share_tolerance)
    if (length(off)) {
      return(sprintf("'ycodes' must hold class shares adding up to 1 in each row (within %g); row(s) %s add up to %s",
                     share_tolerance, row_list(off), format(rowSums(ycodes)[off[1L]], digits = 7)))
    }
  }
  NULL
}

# A map a user passes, validated and with what it does not keep derived: the one step every
# public function takes before handing the map to internal functions, which trust it.
check_map <- function(map, name = "map") derive_map(validate_map(map, name), name)

validate_map <- function(map, name) {
  if (!inherits(map, "kelvara_map") || !is.list(map)) {
    argument_error(name, "must be a map made by train_map(), train_xyf() or train_batch()")
  }
  fault <- map_fault(map)
  if (!is.null(fault)) {
    argument_error(name, "is not a whole map (as train_map(), train_xyf() or train_batch() make it): its %s", fault)
  }
  map
}

# The map with what is derived from its fields filled in: 'code_norms' from 'codes' and
# 'weights', 'width' from 'weights' (whatever an old saved map holds there is replaced), the
# weights as doubles, and 'units' as integers with NA for rows that no unit resembles (older
# maps held the library's 0).
derive_map <- function(map, name) {
  map$grid <- derived_grid(map$grid)
  map$weights <- as.double(map$weights)
  map$width <- length(map$weights)
  map$code_norms <- c_norms(map$codes, map$weights, map$width)
  bad <- which(!(is.finite(map$code_norms) & map$code_norms > 0))
  if (length(bad)) {
    argument_error(name, "is not a whole map (as train_map(), train_xyf() or train_batch() make it): its 'codes' have row(s) %s whose weighted norm is 0 or infinite (an all-zero code, or values too large or too small to square)",
                   row_list(bad))
  }
  held <- no_unit(list(unit = map$units, similarity = map$similarity))
  map$units <- held$unit
  storage.mode(map$units) <- "integer"   # keeps the rows' names
  map$similarity <- held$similarity
  map
}

# Rows per unit; rows that no unit resembles (NA) count nowhere.
unit_counts <- function(units, ncodes) tabulate(units, nbins = ncodes)
