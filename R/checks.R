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
  bad <- which(rowSums(!is.finite(x)) > 0)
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
    weights <- lag_weights(width)
  } else {
    if (window[1L] != 1) {
      argument_error(name, "as lag weights must start with 1, the weight of lag 0 (as lag_weights() gives)")
    }
    weights <- as.double(window)
    width <- length(weights)
  }
  if (width > npoints) {
    argument_error(name, "is %d lags wide, more than the pattern length %d", width, npoints)
  }
  list(weights = weights, width = as.integer(width))
}

check_grid <- function(grid, name = "grid") {
  if (!inherits(grid, "kelvara_grid")) argument_error(name, "must be a map grid made by map_grid()")
  grid
}

check_map <- function(map, name = "map") {
  if (!inherits(map, "kelvara_map")) argument_error(name, "must be a map made by train_map() or train_xyf()")
  map
}

# Rows whose weighted norm is 0 or NaN make every similarity with them NaN, and a trainer that
# draws such a row stops mid-run; they are named before any training starts.
check_norms <- function(norms, name) {
  bad <- which(!(norms > 0))
  if (length(bad)) {
    argument_error(name, "has row(s) %s whose weighted norm is 0 or NaN (an all-zero row, or lag weights that are not positive definite for it)",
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

# A cluster from the parallel package, or NULL.
check_cluster <- function(cluster, name = "cluster") {
  if (!is.null(cluster) && !inherits(cluster, "cluster")) {
    argument_error(name, "must be NULL or a cluster made by parallel::makeCluster()")
  }
  cluster
}
