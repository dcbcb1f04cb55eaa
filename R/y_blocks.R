# The Y of a supervised map, as both of its trainers (train_xyf, train_batch) read it: Y as users
# hold it made a matrix, its first codes, and the Y of a trained map.

# A supervised map learns from rows whose Y is known; unlabelled rows are mapped afterwards.
# xname names the rows ('x', or train_batch's 'data').
missing_y_error <- function(rows, xname) {
  argument_error("y", "has NA in row(s) %s; a supervised map is trained on rows whose Y is known by the online trainer: train_batch() also takes rows without a label (NA in 'y'), which take part through their pattern alone; or leave those rows out of '%s' and 'y' (e.g. keep <- stats::complete.cases(y)) and map them afterwards with predict(map, %s[!keep, ])",
                 row_list(rows), xname, xname)
}

# Y as users hold it, in the two forms prepare_y() takes: a character vector becomes a factor;
# a numeric or logical vector a one-column matrix; a data frame of numeric (or of logical)
# columns a matrix with the columns' names.
y_as_factor_or_matrix <- function(y, xname) {
  if (is.character(y) && is.null(dim(y))) {
    if (anyNA(y)) missing_y_error(which(is.na(y)), xname)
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
prepare_y <- function(y, nobj, ydistance, xname = "x") {
  y <- y_as_factor_or_matrix(y, xname)
  if (is.factor(y)) {
    if (length(y) != nobj) argument_error("y", "as a factor must have one value per row of '%s' (%d); it has %d", xname, nobj, length(y))
    if (anyNA(y)) missing_y_error(which(is.na(y)), xname)
    if (nlevels(y) < 1L) argument_error("y", "as a factor must have at least one level")
    if (anyNA(levels(y))) {
      argument_error("y", "has NA among its levels (as addNA() makes), which cannot name a class; give those rows a class with a name")
    }
    if (!is.null(ydistance) && ydistance != "mismatch") {
      argument_error("ydistance", "must be \"mismatch\" for a factor 'y'")
    }
    levels <- levels(y)
    ymat <- outer(as.integer(y), seq_along(levels), "==") + 0
    return(list(values = cbind(0, ymat), type = "factor", levels = levels, names = levels,
                distance = "mismatch"))
  }
  if (is.logical(y) && is.matrix(y)) {
    if (anyNA(y)) missing_y_error(which(rowSums(is.na(y)) > 0), xname)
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
  if (nrow(y) != nobj) argument_error("y", "must have one row per row of '%s' (%d); it has %d", xname, nobj, nrow(y))
  if (ncol(y) < 1L) argument_error("y", "must have at least one column")
  if (anyNA(y)) missing_y_error(which(rowSums(is.na(y)) > 0), xname)
  bad <- which(rowSums(!is.finite(y)) > 0)
  if (length(bad)) argument_error("y", "must hold finite values only: row(s) %s hold Inf or -Inf", row_list(bad))
  largest <- largest_y(ncol(y), nobj)
  if (max(abs(y)) > largest) {
    argument_error("y", "must hold values of at most %.3g in size (it holds %.3g): the trainer sums the squared differences of Y values over the columns and rows, which would overflow",
                   largest, max(abs(y)))
  }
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

# Y for train_batch, whose rows may be unlabelled: a row whose Y holds NA (an NA class, or NA in
# any column) takes part through its pattern alone, in the winner search and the codes' sums,
# while its Y counts in none of the Y codes' sums or counts. Y is checked as train_xyf checks it,
# with those rows given a stand-in label (the first class, FALSE or 0), and their values are NA
# again afterwards, which is how the workers know them ('unlabelled' lists them). With every row
# labelled this is prepare_y's Y, unchanged.
batch_y <- function(y, nobj, ydistance) {
  if (is.character(y) && is.null(dim(y))) y <- factor(y)
  y <- y_as_factor_or_matrix(y, "data")
  unlabelled <- if (is.factor(y)) which(is.na(y)) else if (is.matrix(y)) unlabelled_rows(y) else integer(0)
  if (!length(unlabelled)) return(c(prepare_y(y, nobj, ydistance, "data"), list(unlabelled = integer(0))))
  if (length(unlabelled) == NROW(y)) {
    argument_error("y", "is NA in every row: a supervised map needs some rows whose Y is known (rows with NA in 'y' are trained on their pattern alone)")
  }
  if (is.factor(y)) y[unlabelled] <- levels(y)[1L] else y[is.na(y)] <- if (is.logical(y)) FALSE else 0
  yb <- prepare_y(y, nobj, ydistance, "data")
  yb$values[unlabelled, ] <- NA_real_
  yb$unlabelled <- unlabelled
  yb
}

# The rows of Y (a matrix) without a label: those holding NA; and Y without them.
unlabelled_rows <- function(y) which(rowSums(is.na(y)) > 0)
labelled_y <- function(y) y[rowSums(is.na(y)) == 0, , drop = FALSE]

# The first Y codes, the Y of the rows drawn for the first codes; a row without a label gives
# the mean Y of the labelled rows (for classes, their shares).
first_ycodes <- function(values, rows) {
  ycodes <- values[rows, , drop = FALSE]
  blank <- unlabelled_rows(ycodes)
  if (length(blank)) ycodes[blank, ] <- rep(colMeans(labelled_y(values)), each = length(blank))
  ycodes
}

# The largest |Y| whose differences (at most twice it) squared and summed over npy columns and
# nobj rows stay below the largest double, so no Y distance, code or trace is Inf or NaN.
largest_y <- function(npy, nobj) sqrt(.Machine$double.xmax / (4 * as.double(npy) * nobj))
check_ydistance <- function(ydistance) {
  if (is.null(ydistance)) return(NULL)
  check_choice(ydistance, c("euclidean", "mismatch"), "ydistance")
}

# First codes are given for X and Y together, or drawn for both.
check_code_pair <- function(codes, ycodes) {
  if (is.null(codes) != is.null(ycodes)) {
    argument_error(if (is.null(codes)) "codes" else "ycodes", "must be given together with '%s'",
                   if (is.null(codes)) "ycodes" else "codes")
  }
  invisible(TRUE)
}

# Given first Y codes as the trainers take them: for a factor, one indicator column per level,
# and for the mismatch distance the leading zero column added here.
given_ycodes <- function(ycodes, ncodes, yb) {
  npy <- ncol(yb$values)
  given <- check_codes(ycodes, ncodes, npy - (yb$distance == "mismatch"), "ycodes")
  if (yb$distance == "mismatch") cbind(0, given) else given
}

# The Y of a trained map, as new_map takes it: the codes without the leading zero column.
trained_y <- function(ycodes, xweight, yb) {
  if (yb$distance == "mismatch") ycodes <- ycodes[, -1L, drop = FALSE]
  colnames(ycodes) <- yb$names
  rownames(ycodes) <- NULL
  list(codes = ycodes, xweight = xweight, type = yb$type, levels = yb$levels, distance = yb$distance)
}
