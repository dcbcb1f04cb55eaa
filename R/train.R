# Training: an unsupervised WCC map (WCC_onlineSOM) and a supervised XY-fused map
# (WCCXYF_Eucl for numeric Y, WCCXYF_Tani for classes). Training is one serial .C call.

# Distinct rows of data for the first codes, drawn with R's RNG so that set.seed() fixes the run.
initial_rows <- function(x, ncodes, name) {
  candidates <- distinct_rows(x)
  if (length(candidates) < ncodes) {
    argument_error(name, "has %d distinct rows, fewer than the %d units of 'grid'; pass 'codes' or use a smaller grid",
                   length(candidates), ncodes)
  }
  candidates[sample.int(length(candidates), ncodes)]
}

check_codes <- function(codes, ncodes, npoints, name = "codes") {
  codes <- check_patterns(codes, name)
  if (nrow(codes) != ncodes || ncol(codes) != npoints) {
    argument_error(name, "must be a %d x %d matrix (one row per unit, one column per pattern point); it is %d x %d",
                   ncodes, npoints, nrow(codes), ncol(codes))
  }
  codes
}

check_passes <- function(passes) check_count(passes, "passes")

check_radius <- function(radius, grid) {
  if (is.null(radius)) return(default_radius(grid))
  check_number(radius, "radius", 0, Inf)
}

check_progress <- function(progress) {
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress)) {
    argument_error("progress", "must be TRUE or FALSE")
  }
  progress
}

# The settings both trainers share, checked, and the training rows' sizes and norms.
check_training <- function(x, name, grid, window, passes, rate, radius, progress) {
  grid <- check_grid(grid)
  settings <- list(grid = grid, lags = check_window(window, ncol(x)), passes = check_passes(passes),
                   rate = check_rate(rate), radius = check_radius(radius, grid),
                   progress = check_progress(progress))
  check_training_size(nrow(x), ncol(x), nrow(grid$coords), settings$passes, name)
  check_norms(c_norms(x, settings$lags$weights, settings$lags$width), name)
  settings
}

# The trainers print their progress marks; without 'progress' they are captured and dropped.
# An error from the trainer passes through unchanged either way.
run_trainer <- function(progress, call) {
  if (progress) return(call())
  result <- NULL
  utils::capture.output(result <- call())
  result
}

train_map <- function(data, grid, window, passes = 100, rate = c(0.05, 0.01), radius = NULL,
                      codes = NULL, progress = FALSE) {
  data <- check_patterns(data, "data")
  settings <- check_training(data, "data", grid, window, passes, rate, radius, progress)
  grid <- settings$grid; lags <- settings$lags; passes <- settings$passes
  rate <- settings$rate; radius <- settings$radius; progress <- settings$progress
  nobj <- nrow(data)
  npoints <- ncol(data)
  ncodes <- nrow(grid$coords)
  if (is.null(codes)) {
    codes <- data[initial_rows(data, ncodes, "data"), , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npoints)
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")

  out <- run_trainer(progress, function() {
    .C("WCC_onlineSOM", as.double(t(data)), codes = as.double(t(codes)),
       as.double(t(grid$distances)), rate, radius, lags$width, lags$weights,
       data_acors = double(nobj), code_acors = double(ncodes), changes = double(passes),
       nobj, npoints, ncodes, passes, NAOK = TRUE, PACKAGE = "kelvara")
  })
  trained <- matrix(out$codes, ncodes, npoints, byrow = TRUE)
  colnames(trained) <- colnames(data)
  fit <- c_assign(as.double(t(data)), out$data_acors, trained, out$code_acors,
                  lags$weights, lags$width, npoints)
  map <- list(codes = trained, code_norms = out$code_acors, grid = grid,
              weights = lags$weights, width = lags$width,
              changes = matrix(out$changes, ncol = 1L, dimnames = list(NULL, "x")),
              units = fit$unit, similarity = fit$similarity,
              passes = passes, rate = rate, radius = radius, nobj = nobj)
  class(map) <- "kelvara_map"
  map
}

# Y for an XY-fused map. A factor becomes an indicator matrix, one column per level. The
# mismatch distance never compares the first Y column, so for "mismatch" a constant column of
# zeros is put in front: every class column is then compared, and any two different classes
# are equally far apart (two mismatches). That column's codes stay 0 and are dropped again.
prepare_y <- function(y, nobj, ydistance) {
  if (is.factor(y)) {
    if (length(y) != nobj) argument_error("y", "as a factor must have one value per row of 'x' (%d); it has %d", nobj, length(y))
    if (anyNA(y)) argument_error("y", "must not hold NA: row(s) %s", row_list(which(is.na(y))))
    if (nlevels(y) < 1L) argument_error("y", "as a factor must have at least one level")
    if (!is.null(ydistance) && ydistance != "mismatch") {
      argument_error("ydistance", "must be \"mismatch\" for a factor 'y'")
    }
    levels <- levels(y)
    ymat <- outer(as.integer(y), seq_along(levels), "==") + 0
    return(list(values = cbind(0, ymat), type = "factor", levels = levels, names = levels,
                distance = "mismatch"))
  }
  if (is.logical(y) && is.matrix(y)) {
    if (anyNA(y)) argument_error("y", "must not hold NA")
    y <- y + 0
    type <- "logical"
    if (is.null(ydistance)) ydistance <- "mismatch"
  } else {
    if (is.data.frame(y) || !is.matrix(y) || !is.numeric(y)) {
      argument_error("y", "must be a numeric matrix (one row per row of 'x'), a logical matrix or a factor")
    }
    type <- "numeric"
    if (is.null(ydistance)) ydistance <- "euclidean"
  }
  if (!(ydistance %in% c("euclidean", "mismatch"))) {
    argument_error("ydistance", "must be \"euclidean\" or \"mismatch\"")
  }
  if (nrow(y) != nobj) argument_error("y", "must have one row per row of 'x' (%d); it has %d", nobj, nrow(y))
  if (ncol(y) < 1L) argument_error("y", "must have at least one column")
  bad <- which(rowSums(!is.finite(y)) > 0)
  if (length(bad)) argument_error("y", "must hold finite values only: row(s) %s hold NA, NaN or Inf", row_list(bad))
  if (ydistance == "mismatch" && any(y != 0 & y != 1)) {
    argument_error("y", "must hold only 0 and 1 for the mismatch distance")
  }
  storage.mode(y) <- "double"
  if (ydistance == "mismatch") {
    if (type == "numeric") type <- "binary"
    y <- cbind(0, y)
  }
  list(values = y, type = type, levels = NULL, names = colnames(y)[if (ydistance == "mismatch") -1L else TRUE],
       distance = ydistance)
}

train_xyf <- function(x, y, grid, window, xweight = 0.5, passes = 100, rate = c(0.05, 0.01),
                      radius = NULL, codes = NULL, ycodes = NULL, ydistance = NULL,
                      progress = FALSE) {
  x <- check_patterns(x, "x")
  if (!is.null(ydistance) && (!is.character(ydistance) || length(ydistance) != 1L || is.na(ydistance))) {
    argument_error("ydistance", "must be \"euclidean\" or \"mismatch\"")
  }
  yb <- prepare_y(y, nrow(x), ydistance)
  xweight <- check_number(xweight, "xweight", 0, 1)
  settings <- check_training(x, "x", grid, window, passes, rate, radius, progress)
  grid <- settings$grid; lags <- settings$lags; passes <- settings$passes
  rate <- settings$rate; radius <- settings$radius; progress <- settings$progress
  nobj <- nrow(x)
  npx <- ncol(x)
  npy <- ncol(yb$values)
  ncodes <- nrow(grid$coords)
  check_training_size(nobj, npy, ncodes, passes, "y")
  if (2 * passes > max_c_length) {
    argument_error("passes", "must be at most %d for a supervised map (two change entries per pass)",
                   max_c_length %/% 2L)
  }
  if (is.null(codes) != is.null(ycodes)) {
    argument_error(if (is.null(codes)) "codes" else "ycodes", "must be given together with '%s'",
                   if (is.null(codes)) "ycodes" else "codes")
  }
  if (is.null(codes)) {
    rows <- initial_rows(cbind(x, yb$values), ncodes, "x")
    codes <- x[rows, , drop = FALSE]
    start_y <- yb$values[rows, , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npx)
    # for a factor, one indicator column per level; the leading zero column is added here
    given <- check_codes(ycodes, ncodes, npy - (yb$distance == "mismatch"), "ycodes")
    start_y <- if (yb$distance == "mismatch") cbind(0, given) else given
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")

  entry <- if (yb$distance == "mismatch") "WCCXYF_Tani" else "WCCXYF_Eucl"
  out <- run_trainer(progress, function() {
    .C(entry, as.double(t(x)), as.double(t(yb$values)), xcodes = as.double(t(codes)),
       ycodes = as.double(t(start_y)), as.double(t(grid$distances)), rate, radius, xweight,
       lags$width, lags$weights, data_acors = double(nobj), code_acors = double(ncodes),
       changes = double(2 * passes), xdists = double(ncodes), ydists = double(ncodes),
       nobj, npx, npy, ncodes, passes, NAOK = TRUE, PACKAGE = "kelvara")
  })
  trained <- matrix(out$xcodes, ncodes, npx, byrow = TRUE)
  colnames(trained) <- colnames(x)
  trained_y <- matrix(out$ycodes, ncodes, npy, byrow = TRUE)
  if (yb$distance == "mismatch") trained_y <- trained_y[, -1L, drop = FALSE]
  colnames(trained_y) <- yb$names
  fit <- c_assign(as.double(t(x)), out$data_acors, trained, out$code_acors,
                  lags$weights, lags$width, npx)
  map <- list(codes = trained, ycodes = trained_y, code_norms = out$code_acors, grid = grid,
              weights = lags$weights, width = lags$width,
              changes = matrix(out$changes, ncol = 2L, dimnames = list(NULL, c("x", "y"))),
              units = fit$unit, similarity = fit$similarity,
              passes = passes, rate = rate, radius = radius, nobj = nobj, xweight = xweight,
              ytype = yb$type, ylevels = yb$levels, ydistance = yb$distance)
  class(map) <- c("kelvara_xyf", "kelvara_map")
  map
}
