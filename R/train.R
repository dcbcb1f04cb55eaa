# Training: an unsupervised WCC map (WCC_onlineSOM) and a supervised XY-fused map
# (WCCXYF_Eucl for numeric Y, WCCXYF_Tani for classes). Each phase of a training is one serial
# .C call, the next phase starting from its codes.

# Distinct rows of data for the first codes, drawn with R's RNG so that set.seed() fixes the run.
# Equal rows have equal norms, so only the rows whose norm comes more than once are compared
# (duplicated() on a whole matrix would copy it twice); 'extra' are columns (Y) that count too.
initial_rows <- function(x, norms, ncodes, name, extra = NULL) {
  shared <- which(duplicated(norms) | duplicated(norms, fromLast = TRUE))
  repeated <- logical(nrow(x))
  compared <- x[shared, , drop = FALSE]
  if (!is.null(extra)) compared <- cbind(compared, extra[shared, , drop = FALSE])
  repeated[shared] <- duplicated(compared)
  candidates <- which(!repeated)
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

check_passes <- function(passes) check_count(passes, "passes", upper = max_passes, upper_what = "passes")
# The phases of a training run. A two-phase run orders the map with a wide neighbourhood, then
# lets it converge with the winner and its nearest neighbours alone; one phase is the trainer's
# schedule over all passes, as it was before there were phases.
check_phases <- function(phases) check_count(phases, "phases", 1, 2)

# The settings of one kind (passes, rate or radius) for each phase: NULL for the defaults; one
# setting, for the first phase; or a vector (for rate, a list) with one per phase, in order or
# named by phase ("ordering", "convergence"). NULL entries and phases left out take defaults.
phase_settings <- function(value, phases, name) {
  if (is.null(value)) return(vector("list", length(phases)))
  if (name == "rate" && !is.list(value)) value <- list(value)
  value <- as.list(value)
  # an entry without a name is the phase at its place
  given <- names(value)
  if (is.null(given)) given <- character(length(value))
  given[given == ""] <- phases[seq_along(value)][given == ""]
  if (length(value) < 1L || length(value) > length(phases) || anyNA(given) ||
      !all(given %in% phases) || anyDuplicated(given)) {
    if (length(phases) == 1L) argument_error(name, "must be one setting when phases = 1")
    argument_error(name, "must be one setting (for the ordering phase) or one per phase: \"%s\", in that order or named so",
                   paste(phases, collapse = "\", \""))
  }
  settings <- vector("list", length(phases))
  settings[match(given, phases)] <- value
  settings
}

# The defaults, from the measurements in benchmarks/quality.R (README, "Training in two phases")
# and benchmarks/schedules.R: the ordering phase starts with two thirds of the grid inside the
# neighbourhood and the convergence phase moves the winner and its nearest neighbours (threshold
# just above 1). A single or ordering phase starts at rate 0.05 and moves towards 0.01; the
# convergence phase starts higher, at 0.1, and moves towards 0.001, which held the rows of
# related, shifted phases apart better without losing the map's order. A higher ordering rate,
# a longer ordering phase, first codes spread over the rows, or a third phase that moves the
# winner alone made no better maps there (the last sharper, but out of order).
convergence_radius <- 1.05
default_rates <- list(single = c(0.05, 0.01), ordering = c(0.05, 0.01), convergence = c(0.1, 0.001))

# Passes that give each unit of the map about 'per_unit' steps: at most 100 passes, however few
# the rows per unit, and at least 'least', so that the rate still falls pass by pass when the
# rows far outnumber the units.
default_passes <- function(phase, nobj, ncodes) {
  per_unit <- switch(phase, single = 700, ordering = 200, convergence = 700)
  least <- switch(phase, single = 10, ordering = 5, convergence = 10)
  as.integer(min(100, max(least, ceiling(per_unit * ncodes / nobj))))
}

# The settings of every phase, checked, with the defaults filled in: the data frame that a
# trained map keeps as 'training'.
check_training_phases <- function(phases, passes, rate, radius, grid, nobj) {
  names <- if (check_phases(phases) == 1L) "single" else c("ordering", "convergence")
  passes <- phase_settings(passes, names, "passes")
  rate <- phase_settings(rate, names, "rate")
  radius <- phase_settings(radius, names, "radius")
  ncodes <- nrow(grid$coords)
  rows <- lapply(seq_along(names), function(k) {
    phase <- names[k]
    n <- if (is.null(passes[[k]])) default_passes(phase, nobj, ncodes) else check_passes(passes[[k]])
    r <- if (is.null(rate[[k]])) default_rates[[phase]] else check_rate(rate[[k]])
    first <- if (!is.null(radius[[k]])) check_number(radius[[k]], "radius", 0, Inf)
             else if (phase == "convergence") convergence_radius else default_radius(grid)
    data.frame(phase = phase, passes = n, rate_first = r[1L], rate_last = r[2L], radius = first,
               stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

check_progress <- function(progress) {
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress)) {
    argument_error("progress", "must be TRUE or FALSE")
  }
  progress
}

# The settings both trainers share, checked.
check_training <- function(x, name, grid, window, phases, passes, rate, radius, progress) {
  grid <- check_grid(grid)
  settings <- list(grid = grid, lags = check_window(window, ncol(x)),
                   training = check_training_phases(phases, passes, rate, radius, grid, nrow(x)),
                   progress = check_progress(progress))
  for (n in settings$training$passes) check_training_size(nrow(x), ncol(x), nrow(grid$coords), n, name)
  settings
}

# The rows of x one after another, as the library reads them, made once for the norms, every
# phase and the final assignment (each .C call copies it once more), and the rows' norms,
# checked here before any training starts.
rows_for_library <- function(x, lags, name) {
  release_copies(x)
  # t() makes the one copy; as.double() would make a second to drop the dimensions
  by_row <- t(x)
  attributes(by_row) <- NULL
  norms <- c_norms_by_row(by_row, nrow(x), ncol(x), lags$weights, lags$width)
  list(by_row = by_row, norms = check_norms(norms, name))
}

# The library's assignment does not look at the user's interrupt (the trainers do); R does,
# between calls. So the training rows go to it in chunks of about 2^27 multiply-adds of work, a
# fraction of a second, and at most 2^20 values; each row's result is its own, whatever the
# chunks. The chunks' slices and .C's copies of them are collected once they add up to a
# quarter of the data, so that the garbage never outgrows the one copy a single call makes.
assign_rows <- function(by_row, norms, codes, code_norms, lags) {
  npoints <- ncol(codes)
  work <- as.double(nrow(codes)) * npoints * (2 * lags$width + 1)
  size <- max(1, min(floor(2^27 / work), floor(2^20 / npoints)))
  if (size >= length(norms)) {
    return(no_unit(c_assign(by_row, norms, codes, code_norms, lags$weights, lags$width, npoints)))
  }
  chunks <- row_chunks(length(norms), size)
  parts <- vector("list", length(chunks))
  garbage <- 0
  for (k in seq_along(chunks)) {
    rows <- chunks[[k]]
    values <- seq.int((rows[1L] - 1) * npoints + 1, rows[length(rows)] * npoints)
    parts[[k]] <- c_assign(by_row[values], norms[rows], codes, code_norms, lags$weights,
                           lags$width, npoints)
    garbage <- garbage + 3 * length(values) + 2 * length(codes)
    if (garbage > max(2^23, length(by_row) / 4)) {
      invisible(gc(verbose = FALSE))
      garbage <- 0
    }
  }
  no_unit(list(unit = unlist(lapply(parts, `[[`, "unit")),
               similarity = unlist(lapply(parts, `[[`, "similarity"))))
}


# The copy of a large data set that a .C call made, and the checks' work, are garbage once done;
# collected before the next .C call copies the data again, so that a training holds the data,
# its transposed rows and one copy of them at most.
release_copies <- function(values) {
  if (length(values) > 2^23) invisible(gc(verbose = FALSE))
}

# The trainers print their progress marks; without 'progress' they are captured and dropped.
# An error from the trainer, or the user's interrupt, passes through unchanged either way.
run_trainer <- function(progress, call) {
  if (progress) return(call())
  result <- NULL
  utils::capture.output(result <- call())
  result
}

# One phase of WCC_onlineSOM from the given codes. Only the outputs are kept: the list .C
# returns holds copies of every argument, the data's included.
online_phase <- function(data_by_row, codes_by_row, distances, setting, lags, nobj, npoints, ncodes,
                         progress) {
  out <- run_trainer(progress, function() {
    .C("WCC_onlineSOM", data_by_row, codes = codes_by_row, distances,
       c(setting$rate_first, setting$rate_last), setting$radius, lags$width, lags$weights,
       data_acors = double(nobj), code_acors = double(ncodes), changes = double(setting$passes),
       nobj, npoints, ncodes, setting$passes, NAOK = TRUE, PACKAGE = "kelvara")
  })
  out[c("codes", "data_acors", "code_acors", "changes")]
}

train_map <- function(data, grid, window, passes = NULL, rate = NULL, radius = NULL,
                      codes = NULL, progress = FALSE, phases = 2) {
  data <- check_patterns(data, "data")
  settings <- check_training(data, "data", grid, window, phases, passes, rate, radius, progress)
  grid <- settings$grid; lags <- settings$lags; training <- settings$training
  progress <- settings$progress
  rows <- rows_for_library(data, lags, "data")
  data_by_row <- rows$by_row
  nobj <- nrow(data)
  npoints <- ncol(data)
  ncodes <- nrow(grid$coords)
  if (is.null(codes)) {
    codes <- data[initial_rows(data, rows$norms, ncodes, "data"), , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npoints)
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")
  names <- colnames(data)
  row_names <- rownames(data)
  rm(data, rows)

  distances <- as.double(t(grid$distances))
  state <- list(codes = as.double(t(codes)))
  changes <- vector("list", nrow(training))
  for (k in seq_len(nrow(training))) {
    release_copies(data_by_row)
    state <- online_phase(data_by_row, state$codes, distances, training[k, ], lags, nobj,
                          npoints, ncodes, progress)
    changes[[k]] <- state$changes
  }
  release_copies(data_by_row)
  trained <- matrix(state$codes, ncodes, npoints, byrow = TRUE)
  colnames(trained) <- names
  fit <- assign_rows(data_by_row, state$data_acors, trained, state$code_acors, lags)
  map <- list(codes = trained, grid = grid, weights = lags$weights,
              changes = matrix(unlist(changes), ncol = 1L, dimnames = list(NULL, "x")),
              units = stats::setNames(fit$unit, row_names),
              similarity = stats::setNames(fit$similarity, row_names),
              training = training, nobj = nobj)
  class(map) <- "kelvara_map"
  map
}

# Y as users hold it, in the two forms prepare_y() takes: a character vector becomes a factor;
# a numeric or logical vector a one-column matrix; a data frame of numeric (or of logical)
# columns a matrix with the columns' names.
y_as_factor_or_matrix <- function(y) {
  if (is.character(y) && is.null(dim(y))) {
    if (anyNA(y)) argument_error("y", "must not hold NA: row(s) %s", row_list(which(is.na(y))))
    return(factor(y))
  }
  if ((is.numeric(y) || is.logical(y)) && is.null(dim(y)) && !is.factor(y)) {
    return(matrix(y, ncol = 1L))
  }
  if (is.data.frame(y)) {
    numeric_columns <- vapply(y, is.numeric, NA)
    logical_columns <- vapply(y, is.logical, NA)
    if (ncol(y) < 1L || !(all(numeric_columns) || all(logical_columns))) {
      argument_error("y", "as a data frame must have numeric columns only (or logical ones only); %s",
                     if (ncol(y) < 1L) "it has no column"
                     else sprintf("column(s) %s are not (pass a factor column on its own)",
                                  paste(sprintf("'%s'", names(y)[!numeric_columns]), collapse = ", ")))
    }
    y <- as.matrix(y)
    rownames(y) <- NULL
  }
  y
}

# Y for an XY-fused map. A factor becomes an indicator matrix, one column per level. The
# mismatch distance never compares the first Y column, so for "mismatch" a constant column of
# zeros is put in front: every class column is then compared, and any two different classes
# are equally far apart (two mismatches). That column's codes stay 0 and are dropped again.
prepare_y <- function(y, nobj, ydistance) {
  y <- y_as_factor_or_matrix(y)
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
    if (!is.matrix(y) || !is.numeric(y)) {
      argument_error("y", "must be a numeric matrix (one row per row of 'x'), a logical matrix, a numeric or logical vector, a data frame of numeric columns, a factor or a character vector")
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

# One phase of WCCXYF_Eucl or WCCXYF_Tani from the given codes; only the outputs are kept.
xyf_phase <- function(entry, x_by_row, y_by_row, codes, distances, setting, xweight, lags, nobj,
                      npx, npy, ncodes, progress) {
  out <- run_trainer(progress, function() {
    .C(entry, x_by_row, y_by_row, xcodes = codes$xcodes, ycodes = codes$ycodes, distances,
       c(setting$rate_first, setting$rate_last), setting$radius, xweight, lags$width,
       lags$weights, data_acors = double(nobj), code_acors = double(ncodes),
       changes = double(2 * setting$passes), xdists = double(ncodes), ydists = double(ncodes),
       nobj, npx, npy, ncodes, setting$passes, NAOK = TRUE, PACKAGE = "kelvara")
  })
  out[c("xcodes", "ycodes", "data_acors", "code_acors", "changes")]
}

train_xyf <- function(x, y, grid, window, xweight = 0.5, passes = NULL, rate = NULL,
                      radius = NULL, codes = NULL, ycodes = NULL, ydistance = NULL,
                      progress = FALSE, phases = 1) {
  x <- check_patterns(x, "x")
  if (!is.null(ydistance) && (!is.character(ydistance) || length(ydistance) != 1L || is.na(ydistance))) {
    argument_error("ydistance", "must be \"euclidean\" or \"mismatch\"")
  }
  yb <- prepare_y(y, nrow(x), ydistance)
  xweight <- check_number(xweight, "xweight", 0, 1)
  settings <- check_training(x, "x", grid, window, phases, passes, rate, radius, progress)
  grid <- settings$grid; lags <- settings$lags; training <- settings$training
  progress <- settings$progress
  rows <- rows_for_library(x, lags, "x")
  x_by_row <- rows$by_row
  nobj <- nrow(x)
  npx <- ncol(x)
  npy <- ncol(yb$values)
  ncodes <- nrow(grid$coords)
  for (n in training$passes) {
    check_training_size(nobj, npy, ncodes, n, "y")
    if (2 * n > max_c_length) {
      argument_error("passes", "must be at most %d for a supervised map (two change entries per pass)",
                     max_c_length %/% 2L)
    }
  }
  if (is.null(codes) != is.null(ycodes)) {
    argument_error(if (is.null(codes)) "codes" else "ycodes", "must be given together with '%s'",
                   if (is.null(codes)) "ycodes" else "codes")
  }
  if (is.null(codes)) {
    first <- initial_rows(x, rows$norms, ncodes, "x", extra = yb$values)
    codes <- x[first, , drop = FALSE]
    start_y <- yb$values[first, , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npx)
    # for a factor, one indicator column per level; the leading zero column is added here
    given <- check_codes(ycodes, ncodes, npy - (yb$distance == "mismatch"), "ycodes")
    start_y <- if (yb$distance == "mismatch") cbind(0, given) else given
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")
  names <- colnames(x)
  row_names <- rownames(x)
  rm(x, rows)
  y_by_row <- as.double(t(yb$values))

  entry <- if (yb$distance == "mismatch") "WCCXYF_Tani" else "WCCXYF_Eucl"
  distances <- as.double(t(grid$distances))
  state <- list(xcodes = as.double(t(codes)), ycodes = as.double(t(start_y)))
  changes <- vector("list", nrow(training))
  for (k in seq_len(nrow(training))) {
    release_copies(x_by_row)
    state <- xyf_phase(entry, x_by_row, y_by_row, state, distances, training[k, ], xweight, lags,
                       nobj, npx, npy, ncodes, progress)
    changes[[k]] <- matrix(state$changes, ncol = 2L)
  }
  release_copies(x_by_row)
  trained <- matrix(state$xcodes, ncodes, npx, byrow = TRUE)
  colnames(trained) <- names
  trained_y <- matrix(state$ycodes, ncodes, npy, byrow = TRUE)
  if (yb$distance == "mismatch") trained_y <- trained_y[, -1L, drop = FALSE]
  colnames(trained_y) <- yb$names
  fit <- assign_rows(x_by_row, state$data_acors, trained, state$code_acors, lags)
  changes <- do.call(rbind, changes)
  colnames(changes) <- c("x", "y")
  map <- list(codes = trained, ycodes = trained_y, grid = grid, weights = lags$weights,
              changes = changes, units = stats::setNames(fit$unit, row_names),
              similarity = stats::setNames(fit$similarity, row_names), training = training, nobj = nobj,
              xweight = xweight, ytype = yb$type, ylevels = yb$levels, ydistance = yb$distance)
  class(map) <- c("kelvara_xyf", "kelvara_map")
  map
}
