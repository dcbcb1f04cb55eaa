# predict(): from a supervised map's Y codes, or from a property of an unsupervised map's rows.

predict_types <- c("all", "response", "prob", "unit")

# The type of prediction, named in full: the whole vector (type left at its default) is "all";
# a type the map cannot give (class shares of numeric values) names the ones it can.
check_predict_type <- function(type, allowed, numeric_what, choices = predict_types) {
  if (identical(type, choices)) return("all")
  check_choice(type, choices, "type")
  if (!(type %in% allowed)) {
    argument_error("type", "\"%s\" gives class shares or probabilities, which %s has not; use %s",
                   type, numeric_what, paste(sprintf("\"%s\"", allowed), collapse = ", "))
  }
  type
}

# Each row's unit and its similarity (NA for a row that no unit resembles), for a checked map:
# the training rows' when there is no newdata, whose chunk_rows and cluster are checked all the
# same.
predicted_units <- function(map, newdata, chunk_rows, cluster, max_missing = 0.3) {
  if (!is.null(newdata)) return(mapped_rows(map, newdata, chunk_rows, cluster, max_missing = max_missing))
  check_chunk_rows(chunk_rows, ncol(map$codes))
  check_cluster(cluster)
  data.frame(unit = as.integer(map$units), similarity = as.double(map$similarity))
}

# The names of the predicted rows: the training rows' (kept as the names of map$units) when there
# is no newdata.
predicted_row_names <- function(map, newdata) {
  if (is.null(newdata)) names(map$units) else rownames(newdata)
}

# The result: one data frame row per predicted row, or the one column 'type' asks for.
prediction_result <- function(mapped, prediction, prob, type, row_names) {
  if (type == "unit") return(stats::setNames(mapped$unit, row_names))
  if (type == "prob") {
    rownames(prob) <- row_names
    return(prob)
  }
  if (type == "response") {
    if (is.matrix(prediction)) rownames(prediction) <- row_names else names(prediction) <- row_names
    return(prediction)
  }
  result <- data.frame(unit = mapped$unit, similarity = mapped$similarity)
  if (!is.null(mapped$positions)) result$positions <- mapped$positions
  result$prediction <- prediction
  if (!is.null(prob)) result$prob <- prob
  if (!is.null(row_names)) rownames(result) <- row_names
  result
}

# The rows of a per-unit table for the given units, NA rows for NA units.
unit_rows <- function(table, units) {
  rows <- table[units, , drop = FALSE]
  rownames(rows) <- NULL
  rows
}

predict.kelvara_xyf <- function(object, newdata = NULL, type = c("all", "response", "prob", "unit"),
                                chunk_rows = NULL, cluster = NULL, ...,
                                max_missing = 0.3) {
  refuse_dots(list(...), "predict() for a supervised map")
  object <- check_map(object, "object")
  ytype <- object$ytype
  type <- check_predict_type(type, if (ytype == "numeric") c("all", "response", "unit") else predict_types,
                             "a map of numeric Y")
  mapped <- predicted_units(object, newdata, chunk_rows, cluster, max_missing)
  unit <- mapped$unit
  ycodes <- object$ycodes
  prob <- NULL
  if (ytype == "factor") {
    best <- apply(ycodes, 1L, which.max)
    prediction <- factor(object$ylevels[best[unit]], levels = object$ylevels)
    prob <- unit_rows(ycodes, unit)
    colnames(prob) <- object$ylevels
  } else if (ytype == "numeric") {
    prediction <- unit_rows(ycodes, unit)
    if (ncol(prediction) == 1L) prediction <- prediction[, 1L]
  } else {
    prob <- unit_rows(ycodes, unit)
    prediction <- prob > 0.5
    if (ytype == "binary") prediction <- prediction + 0
  }
  prediction_result(mapped, prediction, prob, type, predicted_row_names(object, newdata))
}

# A property of the training rows, one value per row: a numeric vector or matrix, or classes (a
# factor, a character or logical vector). Returned as a factor or a numeric matrix.
check_property <- function(property, nrows) {
  if (is.character(property) || is.logical(property) && is.null(dim(property))) property <- factor(property)
  if (is.data.frame(property)) property <- as.matrix(property)
  if (!is.factor(property) && (!is.numeric(property) || !(is.null(dim(property)) || is.matrix(property)))) {
    argument_error("property", "must be the values of the map's training rows: a numeric vector or matrix, a factor, or a character or logical vector")
  }
  values <- if (is.factor(property) || is.matrix(property)) property else matrix(property, ncol = 1L)
  if (NROW(values) != nrows) {
    argument_error("property", "must have one value per training row of the map (%d); it has %d",
                   nrows, NROW(values))
  }
  if (is.factor(values)) {
    if (anyNA(values)) argument_error("property", "must not hold NA: row(s) %s", row_list(which(is.na(values))))
    return(values)
  }
  bad <- which(rowSums(!is.finite(values)) > 0)
  if (length(bad)) argument_error("property", "must hold finite values only: row(s) %s", row_list(bad))
  storage.mode(values) <- "double"
  values
}

# One unit's prediction from a property of the training rows it holds: for classes the most
# frequent class (the first level among equals) and the shares of all classes; for numbers the
# mean per column. A unit that holds no training row has NA. Returned as list(prediction, prob),
# one row per unit.
unit_predictions <- function(property, held, ncodes) {
  won <- !is.na(held)
  counts <- tabulate(held[won], nbins = ncodes)
  if (is.factor(property)) {
    tally <- unclass(table(factor(held[won], levels = seq_len(ncodes)), property[won]))
    shares <- tally / counts
    shares[counts == 0L, ] <- NA_real_
    dimnames(shares) <- list(NULL, levels(property))
    majority <- ifelse(counts > 0L, apply(tally, 1L, which.max), NA_integer_)
    return(list(prediction = factor(levels(property)[majority], levels = levels(property)), prob = shares))
  }
  means <- matrix(NA_real_, ncodes, ncol(property), dimnames = list(NULL, colnames(property)))
  if (any(won)) {
    # one row per unit that holds training rows, named by its number
    sums <- rowsum(property[won, , drop = FALSE], held[won])
    holding <- as.integer(rownames(sums))
    means[holding, ] <- sums / counts[holding]
  }
  list(prediction = means, prob = NULL)
}

# Given per-unit predictions: a class per unit (a factor, a character or logical vector, such as
# cluster_units() gives as numbers when made a factor) or numbers per unit (a vector, matrix or
# data frame of numeric columns); NA for a unit that predicts nothing.
check_unit_property <- function(unit_property, ncodes) {
  values <- unit_property
  if (is.character(values) || is.logical(values) && is.null(dim(values))) values <- factor(values)
  if (is.data.frame(values)) values <- as.matrix(values)
  if (!is.factor(values) && (!is.numeric(values) || !(is.null(dim(values)) || is.matrix(values)))) {
    argument_error("unit_property", "must be one prediction per unit: a numeric vector or matrix, a factor, or a character or logical vector")
  }
  if (!is.factor(values) && !is.matrix(values)) values <- matrix(values, ncol = 1L)
  if (NROW(values) != ncodes) {
    argument_error("unit_property", "must have one value per unit of the map (%d); it has %d", ncodes, NROW(values))
  }
  if (is.factor(values)) return(list(prediction = values, prob = NULL))
  if (any(is.infinite(values))) argument_error("unit_property", "must hold finite values or NA")
  storage.mode(values) <- "double"
  list(prediction = values, prob = NULL)
}

# The per-unit table of type "units": the unit, the training rows it holds, its prediction and,
# for classes, its shares.
units_table <- function(per_unit, counts) {
  table <- data.frame(unit = seq_along(counts), rows = counts)
  prediction <- per_unit$prediction
  table$prediction <- if (is.matrix(prediction) && ncol(prediction) == 1L) prediction[, 1L] else prediction
  if (!is.null(per_unit$prob)) table$prob <- per_unit$prob
  table
}

predict.kelvara_map <- function(object, newdata = NULL, property, type = c("all", "response", "prob", "unit", "units"),
                                chunk_rows = NULL, cluster = NULL, unit_property = NULL, ...,
                                max_missing = 0.3) {
  refuse_dots(list(...), "predict() for an unsupervised map")
  object <- check_map(object, "object")
  ncodes <- nrow(object$codes)
  given_units <- !is.null(unit_property)
  if (given_units && !missing(property)) {
    argument_error("unit_property", "and 'property' are two ways to say what each unit predicts: give one of them")
  }
  if (!given_units && missing(property)) {
    argument_error("property", "must be given: an unsupervised map predicts a property of its training rows (one value per row) from the rows each unit holds, or from 'unit_property', one prediction per unit")
  }
  per_unit <- if (given_units) check_unit_property(unit_property, ncodes)
              else unit_predictions(check_property(property, length(object$units)), object$units, ncodes)
  classes <- !is.null(per_unit$prob)
  all_types <- c(predict_types, "units")
  type <- check_predict_type(type, if (classes) all_types else c("all", "response", "unit", "units"),
                             if (given_units) "'unit_property'" else "a numeric property", all_types)
  if (type == "units") return(units_table(per_unit, unit_counts(object$units, ncodes)))
  mapped <- predicted_units(object, newdata, chunk_rows, cluster, max_missing)
  prediction <- unit_rows(as_rows(per_unit$prediction), mapped$unit)
  if (is.factor(per_unit$prediction)) prediction <- prediction[[1L]]
  else if (ncol(prediction) == 1L) prediction <- prediction[, 1L]
  prob <- if (classes) unit_rows(per_unit$prob, mapped$unit)
  prediction_result(mapped, prediction, prob, type, predicted_row_names(object, newdata))
}

# A factor as a one-column data frame, so unit_rows() picks its rows as it picks a matrix's.
as_rows <- function(prediction) if (is.factor(prediction)) data.frame(prediction) else prediction
