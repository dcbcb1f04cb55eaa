# The argument vocabulary: checks of the kinds of value users pass, each naming its argument.

# The library trusts its arguments, so every fault a user can cause must be an R error raised
# before a call reaches it, naming the argument.

# Sizes a user asks for are bounded before anything of that size is allocated. The bounds lie far
# beyond any real use: a window of 100000 lags, a grid of 10000 units (its unit-distance matrix
# takes 800 MB), a million passes.
max_width <- 100000L

max_units <- 10000L

max_passes <- 1000000L

is_whole <- function(x) is.numeric(x) && length(x) == 1L && is.finite(x) && x == round(x)

is_text <- function(x, choices) is.character(x) && length(x) == 1L && x %in% choices

is_flag <- function(x) is.logical(x) && length(x) == 1L && !is.na(x)

is_number_matrix <- function(x, nrows = NULL, ncols = NULL) {
  is.matrix(x) && is.numeric(x) && nrow(x) >= 1L && ncol(x) >= 1L &&
    (is.null(nrows) || nrow(x) == nrows) && (is.null(ncols) || ncol(x) == ncols) && all_finite(x)
}

# Whether x holds NA or NaN (missing values, see missing.R).
has_missing <- function(x) anyNA(x)

# Whether every value is finite, without allocating: anyNA finds NA and NaN, and then
# none_infinite the rest.
all_finite <- function(x) !anyNA(x) && none_infinite(x)

# Whether x, known to hold no NA or NaN, holds no Inf or -Inf either: min and max are -Inf or Inf
# exactly when an infinite value is there.
none_infinite <- function(x) is.finite(min(x)) && is.finite(max(x))

# The same with NA and NaN let through: min and max over the rest are Inf and -Inf when every
# value is missing, and -Inf or Inf exactly when one of them is there. (range() would first copy
# x whole, and then the values present.)
all_finite_or_missing <- function(x) {
  suppressWarnings(min(x, na.rm = TRUE) != -Inf && max(x, na.rm = TRUE) != Inf)
}

# The rows for which 'bad' (of a chunk of rows) is TRUE, by default those holding NA, NaN or Inf,
# found chunk by chunk so no logical matrix of the whole is made.
nonfinite_rows <- function(x, bad = function(v) rowSums(!is.finite(v)) > 0) {
  found <- lapply(row_chunks(nrow(x), rows_per_chunk(ncol(x))), function(rows) {
    rows[bad(x[rows, , drop = FALSE])]
  })
  unlist(found)
}

infinite_rows <- function(x) nonfinite_rows(x, function(v) rowSums(is.infinite(v)) > 0)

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

# One finite number in [lower, upper]; an upper bound of Inf is no bound.
check_number <- function(x, name, lower, upper) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x < lower || x > upper) {
    if (upper == Inf) argument_error(name, "must be one finite number of at least %s", format(lower))
    argument_error(name, "must be one number from %s to %s", format(lower), format(upper))
  }
  as.double(x)
}

# One of several choices, named in full or by an unambiguous start of its name, as match.arg()
# takes it; the whole vector of choices (an argument left at its default) picks the first.
match_choice <- function(x, choices, name) {
  if (identical(x, choices)) return(choices[1L])
  found <- if (is.character(x) && length(x) == 1L && !is.na(x) && nzchar(x)) pmatch(x, choices) else NA
  if (is.na(found)) argument_error(name, "must be %s (or an unambiguous start of one)", choice_text(choices))
  choices[found]
}

# One of several choices, named in full.
check_choice <- function(x, choices, name) {
  if (!is_text(x, choices)) argument_error(name, "must be %s", choice_text(choices))
  x
}

# "a" or "b"; one of "a", "b", "c".
choice_text <- function(choices) {
  listed <- sprintf("\"%s\"", choices)
  if (length(choices) == 2L) paste(listed, collapse = " or ") else paste("one of", paste(listed, collapse = ", "))
}

# A pattern matrix, one pattern per row, of finite numbers. A plain vector is one pattern.
# Returns a double matrix (an integer one stays integer with double = FALSE, for callers that
# convert it chunk by chunk); the caller's object is never changed.
# With missing = TRUE, NA and NaN are taken as missing values (see missing.R); Inf never is. A
# row without any value is refused then (training has nothing to learn from it); with missing =
# "rows" it is taken too (it resembles nothing: similarity NaN, unit NA).
# With missing = "rows" and find_infinite = FALSE, x is not looked over for missing or infinite
# values here: the caller finds both itself (mapping does, chunk by chunk: see
# infinite_rows_met) and then checks again with find_infinite = TRUE, which gives the error.
check_patterns <- function(x, name, double = TRUE, missing = FALSE, find_infinite = TRUE) {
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
  # a caller that takes missing values has looked for them once: then only Inf is left to find
  takes_missing <- !isFALSE(missing)
  left_to_caller <- identical(missing, "rows") && !find_infinite
  if (left_to_caller) {
    # the values are looked over where the rows are mapped
  } else if (takes_missing && has_missing(x)) {
    if (!all_finite_or_missing(x)) {
      argument_error(name, "must hold finite values or NA only: row(s) %s hold Inf or -Inf",
                     row_list(infinite_rows(x)))
    }
    if (isTRUE(missing)) {
      empty <- nonfinite_rows(x, function(v) rowSums(!is.na(v)) == 0)
      if (length(empty)) {
        argument_error(name, "%s no values (every position NA): leave %s out",
                       if (length(empty) == 1L) sprintf("row %d has", empty) else sprintf("rows %s have", row_list(empty)),
                       if (length(empty) == 1L) "it" else "them")
      }
    }
  } else if (!(if (takes_missing) none_infinite(x) else all_finite(x))) {
    argument_error(name, "must hold finite values only: row(s) %s hold NA, NaN or Inf",
                   row_list(nonfinite_rows(x)))
  }
  # a double matrix is returned as it is: the copy that storage.mode<- makes costs its size
  if (double && !is.double(x)) storage.mode(x) <- "double"
  x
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

# Groups of rows, as a factor: NULL, or a vector (factor, character, numbers) with one value per
# row; NA marks a row without a group.
check_groups <- function(groups, nrows, rows, name = "groups") {
  if (is.null(groups)) return(NULL)
  if (!is.atomic(groups) || length(groups) != nrows) {
    argument_error(name, "must have one value (NA for none) per row of %s (%d), in a factor or vector",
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

# Rows per chunk a caller asks for, or NULL for the caller's default: no more than one .C call
# can take.
check_chunk_rows <- function(chunk_rows, npoints) {
  if (is.null(chunk_rows)) return(NULL)
  check_count(chunk_rows, "chunk_rows", 1, default_chunk_rows(npoints), upper_what = "rows")
}

check_flag <- function(x, name) {
  if (!is_flag(x)) argument_error(name, "must be TRUE or FALSE")
  x
}

check_digits <- function(digits) check_count(digits, "digits", 1, 15)

# First codes given by the caller: one row per unit, one column per pattern point.
check_codes <- function(codes, ncodes, npoints, name = "codes") {
  codes <- check_patterns(codes, name)
  if (nrow(codes) != ncodes || ncol(codes) != npoints) {
    argument_error(name, "must be a %d x %d matrix (one row per unit, one column per pattern point); it is %d x %d",
                   ncodes, npoints, nrow(codes), ncol(codes))
  }
  codes
}
