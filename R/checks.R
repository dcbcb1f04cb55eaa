# Argument checks, made before anything reaches the library: the entry points trust their
# arguments, so every failure a user can cause must be an R error raised here, naming the argument.

# .C takes vectors of at most this many elements, and every count the library reads is an int.
max_c_length <- .Machine$integer.max

# Sizes a user asks for are bounded before anything of that size is allocated. The bounds lie far
# beyond any real use: a window of 100000 lags, a grid of 10000 units (its unit-distance matrix
# takes 800 MB), a million passes.
max_width <- 100000L
max_units <- 10000L
max_passes <- 1000000L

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

# One whole number in [lower, upper], returned as an integer. A whole number above a bound is
# named with its size, so the message says what was asked for (upper_what: "lags", "units").
check_count <- function(x, name, lower = 1, upper = max_c_length, upper_what = NULL) {
  if (!is.null(upper_what) && is_whole(x) && x > upper) {
    argument_error(name, "asks for %s %s, more than the %s allowed", format(x, scientific = FALSE),
                   upper_what, format(upper, scientific = FALSE))
  }
  if (!is_whole(x) || x < lower || x > upper) {
    if (upper == max_c_length || !is.null(upper_what)) {
      argument_error(name, "must be one whole number of at least %s (and at most %s)",
                     format(lower), format(upper, scientific = FALSE))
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
# Returns a double matrix (an integer one stays integer with double = FALSE, for callers that
# convert it chunk by chunk); the caller's object is never changed.
check_patterns <- function(x, name, double = TRUE) {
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
  if (!all_finite(x)) {
    argument_error(name, "must hold finite values only: row(s) %s hold NA, NaN or Inf",
                   row_list(nonfinite_rows(x)))
  }
  # a double matrix is returned as it is: the copy that storage.mode<- makes costs its size
  if (double && !is.double(x)) storage.mode(x) <- "double"
  x
}

# Whether every value is finite, without allocating: min and max are -Inf or Inf exactly when an
# infinite value is there, and anyNA finds NA and NaN.
all_finite <- function(x) !anyNA(x) && is.finite(min(x)) && is.finite(max(x))

# The rows holding NA, NaN or Inf, found chunk by chunk so no logical matrix of the whole is made.
nonfinite_rows <- function(x) {
  bad <- lapply(row_chunks(nrow(x), budget_rows(ncol(x))), function(rows) {
    rows[rowSums(!is.finite(x[rows, , drop = FALSE])) > 0]
  })
  unlist(bad)
}

# The lag window: one whole number (a width, triangular weights) or a vector of lag weights that
# starts with 1, the weight of lag 0. Returns list(weights, width) for the library. Weights must
# make a positive definite band matrix for patterns of npoints points (see definite_window).
check_window <- function(window, npoints, name = "window") {
  if (!is.numeric(window) || length(window) < 1L || any(!is.finite(window))) {
    argument_error(name, "must be a window width (one whole number) or a vector of finite lag weights")
  }
  if (length(window) == 1L) {
    width <- check_count(window, name, upper = max_width, upper_what = "lags")
  } else {
    if (window[1L] != 1) {
      argument_error(name, "as lag weights must start with 1, the weight of lag 0 (as lag_weights() gives)")
    }
    width <- length(window)
    if (width > max_width) argument_error(name, "has %d lag weights, more than the %d allowed", width, max_width)
  }
  # before the weights are made: a huge width would otherwise allocate them first
  if (width > npoints) {
    argument_error(name, "is %d lags wide, more than the pattern length %d", width, npoints)
  }
  weights <- if (length(window) == 1L) lag_weights(width) else as.double(window)
  if (!definite_window(weights, npoints)) {
    argument_error(name, "%s", window_fault(npoints))
  }
  list(weights = weights, width = as.integer(width))
}

window_fault <- function(npoints) {
  sprintf("as lag weights is not positive definite for patterns of %d points: its weight curve 1 + 2 sum(w[k] cos(k t)) goes below 0, so some norms are NaN and similarities leave [-1, 1]; pass a width (triangular weights, as lag_weights() gives) or weights whose curve stays above 0",
          npoints)
}

# Whether the lag weights make the band matrix W of order npoints (1 on the diagonal, w[k] on the
# k-th diagonals) positive definite, which is what keeps every norm real and every similarity in
# [-1, 1]. Every eigenvalue of W, at every order, lies above the minimum of the weight curve
# f(t) = 1 + 2 sum w[k] cos(k t) (strictly: f is not constant), and the smallest one falls to that
# minimum as the order grows. So a curve that stays at or above 0 makes W positive definite at
# every order, and one that dips below 0 makes it so only up to some order. Triangular weights
# always pass (their curve is a squared Fejer sum); a curve proven above 0 from samples passes;
# otherwise W is factored for at most definite_rows rows, and a longer W that factored that far
# is refused only when a test vector proves an eigenvalue below 0.
definite_window <- function(weights, npoints) {
  weights <- trailing_zeros_dropped(weights)
  width <- length(weights)
  if (width == 1L || identical(weights, lag_weights(width))) return(TRUE)
  # the 2 x 2 block of lag 0 and lag k has determinant 1 - w[k]^2, and a band whose weights add
  # up to less than its diagonal is diagonally dominant
  if (any(abs(weights[-1L]) >= 1)) return(FALSE)
  if (2 * sum(abs(weights[-1L])) < 1) return(TRUE)
  curve <- weight_curve(weights)
  if (curve$lowest > 0) return(TRUE)
  if (!toeplitz_cholesky_ok(weights, min(npoints, definite_rows))) return(FALSE)
  if (npoints <= definite_rows || curve$least >= 0) return(TRUE)
  rayleigh_quotient(weights, curve$at, min(npoints, rayleigh_points)) >= 0
}

# Rows of W factored at most: the factor costs one short loop step per row. Beyond them a test
# vector of at most rayleigh_points points is tried; a sine-tapered one of length m has a quotient
# within about max|f''| / m^2 of the curve's minimum, so a longer one tells nothing more that the
# rounding of the norms would not blur.
definite_rows <- 20000L
rayleigh_points <- 2^20

# Zero weights at the end of a window add nothing to W.
trailing_zeros_dropped <- function(weights) {
  last <- max(which(weights != 0))
  weights[seq_len(last)]
}

# The weight curve's minimum, bounded from below (lowest) from samples at 2 pi j / n from one
# FFT, and located: the sample's neighbourhood searched by Newton steps on f' gives where (at) and
# its value there less its rounding (least, below 0 only when the curve surely dips below 0).
weight_curve <- function(weights) {
  width <- length(weights)
  lags <- weights[-1L]
  k <- seq_along(lags)
  n <- 2^ceiling(log2(max(64, 16 * width)))
  samples <- 1 + 2 * Re(stats::fft(c(0, lags, double(n - width))))
  # the rounding of any value of f, from the FFT or a direct sum
  rounding <- 8 * log2(n) * .Machine$double.eps * (1 + 2 * sum(abs(lags)))
  # between samples h apart f lies above the lower of their values less h max|f'| / 2, and above
  # the chord through them less h^2 max|f''| / 8
  h <- 2 * pi / n
  dip <- min(h / 2 * 2 * sum(k * abs(lags)), h^2 / 8 * 2 * sum(k^2 * abs(lags)))
  j <- which.min(samples)
  at <- newton_minimum(lags, 2 * pi * (j - 1) / n, h)
  value <- 1 + 2 * sum(lags * cos(k * at))
  list(lowest = min(samples) - dip - rounding, at = at, least = min(value, samples[j]) + rounding)
}

# Newton steps on f' = -2 sum k w[k] sin(k t) from t, kept within h of t.
newton_minimum <- function(lags, t, h) {
  k <- seq_along(lags)
  start <- t
  for (step in 1:30) {
    slope <- -2 * sum(k * lags * sin(k * t))
    bend <- -2 * sum(k^2 * lags * cos(k * t))
    if (!(bend > 0)) break
    t <- min(max(t - slope / bend, start - h), start + h)
  }
  t
}

# Cholesky of the symmetric Toeplitz band matrix of order npoints by Schur's recursion: the two
# generators of its displacement keep only the b + 1 entries of the band in reach, and each row
# is one hyperbolic rotation, which exists only while the matrix factored so far is positive
# definite. Once the generators repeat, every later row repeats them.
toeplitz_cholesky_ok <- function(weights, npoints) {
  u <- weights
  v <- c(0, weights[-1L])
  for (i in seq_len(npoints - 1L)) {
    v <- c(v[-1L], 0)
    kappa <- v[1L] / u[1L]
    if (!(abs(kappa) < 1)) return(FALSE)
    scale <- sqrt((1 - kappa) * (1 + kappa))
    next_u <- (u - kappa * v) / scale
    next_v <- (v - kappa * u) / scale
    if (identical(next_u, u) && identical(next_v, v)) return(TRUE)
    u <- next_u
    v <- next_v
  }
  TRUE
}

# x' W x / x'x for x of length npoints, the sine-tapered cosine at frequency t (an eigenvector of
# W when the band is one lag wide and t is 0 or pi), from its lag sums by one FFT.
rayleigh_quotient <- function(weights, t, npoints) {
  j <- seq_len(npoints)
  x <- sin(pi * j / (npoints + 1)) * cos(t * j)
  n <- 2^ceiling(log2(2 * npoints))
  spectrum <- stats::fft(c(x, double(n - npoints)))
  lagged <- Re(stats::fft(Mod(spectrum)^2, inverse = TRUE))[seq_along(weights)] / n
  (lagged[1L] + 2 * sum(weights[-1L] * lagged[-1L])) / lagged[1L]
}

is_text <- function(x, choices) is.character(x) && length(x) == 1L && x %in% choices

# One of several choices, named in full or by an unambiguous start of its name, as match.arg()
# takes it; the whole vector of choices (an argument left at its default) picks the first.
match_choice <- function(x, choices, name) {
  if (identical(x, choices)) return(choices[1L])
  found <- if (is.character(x) && length(x) == 1L && !is.na(x) && nzchar(x)) pmatch(x, choices) else NA
  if (is.na(found)) {
    listed <- sprintf("\"%s\"", choices)
    argument_error(name, "must be %s (or an unambiguous start of one)",
                   if (length(choices) == 2L) paste(listed, collapse = " or ")
                   else paste("one of", paste(listed, collapse = ", ")))
  }
  choices[found]
}

is_flag <- function(x) is.logical(x) && length(x) == 1L && !is.na(x)

is_number_matrix <- function(x, nrows = NULL, ncols = NULL) {
  is.matrix(x) && is.numeric(x) && nrow(x) >= 1L && ncol(x) >= 1L &&
    (is.null(nrows) || nrow(x) == nrows) && (is.null(ncols) || ncol(x) == ncols) && all_finite(x)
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
  if (!identical(as.double(grid$coords), as.double(coords))) {
    return(sprintf("'coords' must be the unit positions of a %d x %d %s grid, as map_grid() places them (make the grid again with map_grid())",
                   as.integer(grid$xdim), as.integer(grid$ydim), grid$shape))
  }
  distances <- grid$distances
  if (!is.matrix(distances) || !is.numeric(distances) || nrow(distances) != nunits ||
      ncol(distances) != nunits || !all_finite(distances) || min(distances) < 0) {
    return(sprintf("'distances' must be a %.0f x %.0f matrix of unit distances (finite, not negative)",
                   nunits, nunits))
  }
  period <- grid_period(grid$xdim, grid$ydim, grid$shape, grid$toroidal)
  for (units in row_chunks(nunits, distance_block(nunits))) {
    if (!identical(as.double(distances[, units]), as.vector(unit_distances(coords, period, units)))) {
      return(sprintf("'distances' must be the unit distances of its xdim, ydim, shape and toroidal, as map_grid() computes them; unit %d's differ (make the grid again with map_grid())",
                     units[1L] - 1L + which.max(colSums(distances[, units, drop = FALSE] !=
                                                        unit_distances(coords, period, units)) > 0)))
    }
  }
  NULL
}

# A map's training settings: one row per phase, whose passes add up to the rows of its trace.
training_fault <- function(training, npasses) {
  columns <- c("phase", "passes", "rate_first", "rate_last", "radius")
  if (!is.data.frame(training) || nrow(training) < 1L || !identical(names(training), columns) ||
      !is.character(training$phase) ||
      !all(training$phase %in% c("single", "ordering", "convergence", "batch")) ||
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
  if (nblocks == 2L) return(y_fault(map, ncodes))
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
    if (!identical(colnames(map$ycodes), map$ylevels)) {
      return("'ylevels' must be the column names of 'ycodes', in their order (the class of each Y code column)")
    }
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

check_grid <- function(grid, name = "grid") {
  if (!inherits(grid, "kelvara_grid") || !is.list(grid)) argument_error(name, "must be a map grid made by map_grid()")
  fault <- grid_fault(grid)
  if (!is.null(fault)) argument_error(name, "is not a whole map grid (as map_grid() makes it): its %s", fault)
  grid
}

# Returns the map with what is derived from its fields filled in: 'code_norms' from 'codes' and
# 'weights', 'width' from 'weights' (whatever an old saved map holds there is replaced), the
# weights as doubles, and 'units' with NA for rows that no unit resembles (older maps held 0).
check_map <- function(map, name = "map") {
  if (!inherits(map, "kelvara_map") || !is.list(map)) {
    argument_error(name, "must be a map made by train_map() or train_xyf()")
  }
  fault <- map_fault(map)
  if (!is.null(fault)) {
    argument_error(name, "is not a whole map (as train_map() or train_xyf() make it): its %s", fault)
  }
  map$weights <- as.double(map$weights)
  map$width <- length(map$weights)
  map$code_norms <- c_norms(map$codes, map$weights, map$width)
  bad <- which(!(is.finite(map$code_norms) & map$code_norms > 0))
  if (length(bad)) {
    argument_error(name, "is not a whole map (as train_map() or train_xyf() make it): its 'codes' have row(s) %s whose weighted norm is 0 or infinite (an all-zero code, or values too large or too small to square)",
                   row_list(bad))
  }
  none <- map$units == 0
  map$units[which(none)] <- NA_integer_
  storage.mode(map$units) <- "integer"   # keeps the rows' names
  map$similarity[which(none)] <- NA_real_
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
