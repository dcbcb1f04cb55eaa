# What the trainers share: phases, settings, defaults, first codes, library rows, assignment.

check_codes <- function(codes, ncodes, npoints, name = "codes") {
  codes <- check_patterns(codes, name)
  if (nrow(codes) != ncodes || ncol(codes) != npoints) {
    argument_error(name, "must be a %d x %d matrix (one row per unit, one column per pattern point); it is %d x %d",
                   ncodes, npoints, nrow(codes), ncol(codes))
  }
  codes
}

check_passes <- function(passes) check_count(passes, "passes", upper = max_passes, upper_what = "passes")

# The phases of a training run. The first two order the map with a wide neighbourhood, then let
# it converge with the winner and its nearest neighbours alone; a sharpening phase then moves
# the winner alone, and a short settling phase moves its nearest neighbours a little again.
# 'phases' runs the first that many; one phase is the trainer's schedule over all passes, as it
# was before there were phases.
online_phases <- c("ordering", "convergence", "sharpening", "settling")
check_phases <- function(phases) check_count(phases, "phases", 1, length(online_phases))
phase_names <- function(phases) if (phases == 1L) "single" else online_phases[seq_len(phases)]

# The settings of one kind (passes, rate or radius) for each phase, all in one shape: NULL for
# the defaults; one setting, for the first phase; or one setting per phase, in order or named by
# phase ("ordering", "convergence", ...). NULL entries and phases left out take defaults. A rate
# setting is a pair (or one number), so several phases' rates come in a list, or in a numeric
# vector named by phase: c(ordering = 0.1, convergence = 0.02), each name twice for a pair.
phase_settings <- function(value, phases, name) {
  if (is.null(value)) return(vector("list", length(phases)))
  if (name == "rate" && !is.list(value)) value <- rates_by_phase(value, phases)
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

# A vector of rates as a list of settings: one per name. Unnamed, it is one setting, and two or
# more numbers when there are several phases are refused: c(a, b) would be one value per phase
# as 'passes' and 'radius' read it, or the first phase's pair.
rates_by_phase <- function(rate, phases) {
  given <- names(rate)
  if (is.null(given)) {
    if (length(phases) > 1L && is.numeric(rate) && length(rate) > 1L) {
      argument_error("rate", "must be a list when the training has several phases and more than one rate is given: one rate or pair per phase, in order or named by phase, e.g. list(c(%s)) for the ordering phase's first and last rate, or list(%s = c(0.005, 0.001)); an unnamed c(a, b) would read as one value per phase, as 'passes' and 'radius' do",
                     paste(as.character(rate), collapse = ", "), phases[length(phases)])
    }
    return(list(rate))
  }
  if (length(phases) == 1L) argument_error("rate", "must be one setting, without phase names, when phases = 1")
  if (!is.numeric(rate) || anyNA(given) || !all(given %in% phases)) {
    argument_error("rate", "as a named vector must name each rate by its phase, %s (twice for a pair); it names %s",
                   paste(sprintf("\"%s\"", phases), collapse = " or "),
                   paste(sprintf("\"%s\"", unique(given)), collapse = ", "))
  }
  split(unname(rate), factor(given, levels = unique(given)))
}

# The defaults, from the measurements in benchmarks/quality.R (README), benchmarks/schedules.R
# and benchmarks/sharpness.R (docs/training.md): the ordering phase starts with two thirds of
# the grid inside the neighbourhood and the convergence phase moves the winner and its nearest
# neighbours (threshold just above 1). A single or ordering phase starts at rate 0.05 and moves
# towards 0.01; the convergence phase starts higher, at 0.1, and moves towards 0.001, which held
# the rows of related, shifted phases apart better without losing the map's order. Even so the
# nearest neighbours' moves at half the rate leave the codes of neighbouring units averages of
# neighbouring groups; the sharpening phase (threshold 0.5 to 0.55: the winner alone), at rates
# falling from 0.3 to 0.001, makes each code its own rows', and the settling phase, at a few
# thousandths (0.0025 to 0.001), brings the nearest neighbours back into line, which the winner
# alone had broken. A lower settling rate keeps more of the sharpening and less of the order.
convergence_radius <- 1.05
winner_alone_radius <- 0.5
default_rates <- list(single = c(0.05, 0.01), ordering = c(0.05, 0.01), convergence = c(0.1, 0.001),
                      sharpening = c(0.3, 0.001), settling = c(0.0025, 0.001))

# Passes that give each unit of the map about 'per_unit' steps: at most 100 passes, however few
# the rows per unit, and at least 'least', so that the rate still falls pass by pass when the
# rows far outnumber the units.
default_passes <- function(phase, nobj, ncodes) {
  per_unit <- switch(phase, single = 700, ordering = 200, convergence = 700, sharpening = 200,
                     settling = 140)
  least <- switch(phase, single = 10, ordering = 5, convergence = 10, sharpening = 5, settling = 5)
  as.integer(min(100, max(least, ceiling(per_unit * ncodes / nobj))))
}

# The first radius of an ordering (or single) phase: two thirds of the largest unit distance, so
# that the first passes move most of the map towards each row and order it as a whole, and at
# least 2 so that small maps start with every unit's neighbours inside the neighbourhood.
default_radius <- function(grid) max(2, 2 * max(grid$distances) / 3)

default_phase_radius <- function(phase, grid) {
  switch(phase, convergence = , settling = convergence_radius, sharpening = winner_alone_radius,
         default_radius(grid))
}

# The learning rate at the first pass and the one it moves towards; one number means both.
check_rate <- function(rate, name = "rate") {
  if (!is.numeric(rate) || !(length(rate) %in% 1:2) || any(!is.finite(rate)) ||
      any(rate < 0) || any(rate > 1)) {
    argument_error(name, "must be one or two learning rates from 0 to 1 (first pass, and the rate it moves towards)")
  }
  as.double(rep_len(rate, 2L))
}

# The settings of every phase, checked, with the defaults filled in: the data frame that a
# trained map keeps as 'training'.
check_training_phases <- function(phases, passes, rate, radius, grid, nobj) {
  names <- phase_names(check_phases(phases))
  passes <- phase_settings(passes, names, "passes")
  rate <- phase_settings(rate, names, "rate")
  radius <- phase_settings(radius, names, "radius")
  ncodes <- nrow(grid$coords)
  rows <- lapply(seq_along(names), function(k) {
    phase <- names[k]
    n <- if (is.null(passes[[k]])) default_passes(phase, nobj, ncodes) else check_passes(passes[[k]])
    r <- if (is.null(rate[[k]])) default_rates[[phase]] else check_rate(rate[[k]])
    first <- if (!is.null(radius[[k]])) check_number(radius[[k]], "radius", 0, Inf)
             else default_phase_radius(phase, grid)
    data.frame(phase = phase, passes = n, rate_first = r[1L], rate_last = r[2L], radius = first,
               stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# The settings both online trainers share, checked, and the training rows x as the library
# reads them (rows_for_library): list(grid, lags, training, progress, rows, ncodes).
check_training <- function(x, name, grid, window, phases, passes, rate, radius, progress) {
  grid <- check_grid(grid)
  settings <- list(grid = grid, lags = check_window(window, ncol(x)),
                   training = check_training_phases(phases, passes, rate, radius, grid, nrow(x)),
                   progress = check_flag(progress, "progress"), ncodes = nrow(grid$coords))
  for (n in settings$training$passes) check_training_size(nrow(x), ncol(x), settings$ncodes, n, name)
  settings$rows <- rows_for_library(x, settings$lags, name)
  settings
}

# The unit distances as the trainers pass them to the library. A matrix laid out by columns is
# read by rows as its transpose; a checked grid's distances are map_grid's bits, which are
# symmetric bit for bit, so the matrix goes as it is and .C makes the one copy.
library_distances <- function(grid) {
  distances <- grid$distances
  if (!is.double(distances)) storage.mode(distances) <- "double"
  distances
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
  check_grid_size(ncodes, npoints)
}

# The codes, and the unit distances, go to the library in one vector each.
check_grid_size <- function(ncodes, npoints) {
  if (as.double(ncodes) * npoints > max_c_length || as.double(ncodes) * ncodes > max_c_length) {
    argument_error("grid", "has too many units (%d) for patterns of %d points", ncodes, npoints)
  }
  invisible(TRUE)
}

# Distinct rows of data for the first codes, drawn with R's RNG so that set.seed() fixes the run.
# Equal rows have equal norms, so only the rows whose norm comes more than once are compared
# (duplicated() on a whole matrix would copy it twice); 'extra' are columns (Y) that count too.
# Rows in 'exclude' (rows that miss values) are drawn only when the other distinct rows are
# fewer than the units: then every distinct row may be, except those in 'never' (rows left out
# of the training). x is the matrix, or a function that returns the rows at the row numbers
# given, for rows that lie on a cluster's workers.
initial_rows <- function(x, norms, ncodes, name, extra = NULL, exclude = integer(0), never = integer(0)) {
  shared <- which(duplicated(norms) | duplicated(norms, fromLast = TRUE))
  repeated <- logical(length(norms))
  compared <- if (is.function(x)) x(shared) else x[shared, , drop = FALSE]
  if (!is.null(extra)) compared <- cbind(compared, extra[shared, , drop = FALSE])
  repeated[shared] <- duplicated(compared)
  repeated[never] <- TRUE
  candidates <- which(!replace(repeated, exclude, TRUE))
  if (length(candidates) < ncodes) candidates <- which(!repeated)
  if (length(candidates) < ncodes) {
    argument_error(name, "has %d distinct rows, fewer than the %d units of 'grid'; pass 'codes', use init = \"linear\" or a smaller grid",
                   length(candidates), ncodes)
  }
  candidates[sample.int(length(candidates), ncodes)]
}

# The rows of x one after another, as the library reads them, made once for the norms, every
# phase and the final assignment (each .C call copies it once more), and the rows' norms,
# checked here before any training starts.
rows_for_library <- function(x, lags, name) {
  # the checks may have left a converted copy of x behind
  garbage_collector()(8 * as.double(length(x)))
  # t() makes the one copy; as.double() would make a second to drop the dimensions
  by_row <- t(x)
  attributes(by_row) <- NULL
  norms <- c_norms_by_row(by_row, nrow(x), ncol(x), lags$weights, lags$width)
  list(by_row = by_row, norms = check_norms(norms, name))
}

# The library's assignment does not look at the user's interrupt (the trainers do); R does,
# between calls. So rows go to it in pieces of the one size rule (mapping_chunk_rows); each row's
# result is its own, whatever the pieces. Rows or codes of extreme norm are assigned as mapping
# assigns them (assign_chunk, a chunk of the memory rule at a time), so the map keeps what
# map_patterns gives for its own rows.
assign_rows <- function(by_row, norms, codes, code_norms, lags) {
  if (all(norms_in_range(norms)) && all(norms_in_range(code_norms))) {
    return(assign_in_pieces(by_row, norms, assignment_target(codes, code_norms, lags$weights, lags$width)))
  }
  target <- mapping_target(list(codes = codes, code_norms = code_norms, weights = lags$weights,
                                width = lags$width))
  npoints <- ncol(codes)
  parts <- lapply(row_chunks(length(norms), rows_per_chunk(npoints)), function(rows) {
    values <- seq.int((rows[1L] - 1) * npoints + 1, rows[length(rows)] * npoints)
    assign_chunk(matrix(by_row[values], ncol = npoints, byrow = TRUE), target)
  })
  list(unit = unlist(lapply(parts, `[[`, "unit")), similarity = unlist(lapply(parts, `[[`, "similarity")))
}

# The phases of 'training' one after another: step(state, setting) makes one trainer call from
# the state the phase before left (progress lines around it, as run_trainer shows them), and
# each .C call's copy of the rows (rows_size values) is collected before the next call makes
# its own. The phases' change traces are bound pass by pass into state$changes, a column per
# code block ('blocks').
run_phases <- function(training, progress, name, rows_size, state, step, blocks) {
  collect <- garbage_collector()
  changes <- vector("list", nrow(training))
  for (k in seq_len(nrow(training))) {
    collect(8 * as.double(rows_size))
    state <- run_trainer(progress, function() step(state, training[k, ]), training, k, name)
    changes[[k]] <- matrix(state$changes, ncol = length(blocks))
  }
  collect(8 * as.double(rows_size))
  state$changes <- do.call(rbind, changes)
  colnames(state$changes) <- blocks
  state
}

# The trainers print their progress marks; with 'progress' each phase's line is opened and
# closed around them (progress.R), without it they are captured and dropped. The user's interrupt
# passes through unchanged either way, and so does an error from the trainer, except the one it
# raises when a step finds no code with a similarity above 0 to its row: that names the data
# (name), which holds such a row.
run_trainer <- function(progress, call, training, k, name) {
  run <- if (progress) function() {
    open_phase(training[k, ], k, nrow(training))
    result <- call()
    close_phase(training[k, ], k, nrow(training))
    result
  } else function() {
    result <- NULL
    utils::capture.output(result <- call())
    result
  }
  tryCatch(run(), error = function(e) {
    if (!identical(conditionMessage(e), no_winner_message)) stop(e)
    argument_error(name, "has a row that no code is similar to (similarity above 0) at some step of training: a row and its negation on too few units, or one-point patterns of both signs? (the trainer: %s)",
                   no_winner_message)
  })
}

no_winner_message <- "No nearest neighbour found..."
