# print and summary of trained maps.

describe_map <- function(map) {
  grid <- map$grid
  kind <- if (inherits(map, "kelvara_xyf")) {
    sprintf("A supervised XY-fused map (Y: %s, %s distance, xweight %g)",
            if (map$ytype == "factor") sprintf("%d classes", length(map$ylevels))
            else sprintf("%d columns", ncol(map$ycodes)),
            map$ydistance, map$xweight)
  } else {
    "A WCC map"
  }
  c(kind,
    sprintf("  %d x %d %s units%s; codes of %d points", grid$xdim, grid$ydim, grid$shape,
            if (grid$toroidal) ", toroidal" else "", ncol(map$codes)),
    sprintf("  trained on %d rows, window %d, in %s", map$nobj, map$width,
            if (nrow(map$training) == 1L) "one phase" else sprintf("%d phases", nrow(map$training))),
    describe_phases(map$training))
}

# One line per phase: its passes, its learning rates and its first radius.
describe_phases <- function(training) {
  rate <- ifelse(is.na(training$rate_first), "",
                 sprintf(", rate %g to %g", training$rate_first, training$rate_last))
  sprintf("    %s: %d passes%s, radius %g", training$phase, as.integer(training$passes), rate,
          training$radius)
}

print.kelvara_map <- function(x, ...) {
  check_map(x, "x")
  cat(describe_map(x), sep = "\n")
  invisible(x)
}

summary.kelvara_map <- function(object, ...) {
  check_map(object, "object")
  counts <- tabulate(object$units, nbins = nrow(object$codes))
  last <- object$changes[nrow(object$changes), ]
  result <- list(description = describe_map(object), counts = counts,
                 mean_similarity = mean(object$similarity),
                 empty_units = mean(counts == 0L),
                 final_changes = last)
  class(result) <- "summary.kelvara_map"
  result
}

print.summary.kelvara_map <- function(x, ...) {
  cat(x$description, sep = "\n")
  cat(sprintf("  training rows per unit: min %d, median %g, max %d; %.1f%% of units empty\n",
              min(x$counts), stats::median(x$counts), max(x$counts), 100 * x$empty_units))
  cat(sprintf("  mean similarity of training rows to their units: %.4f\n", x$mean_similarity))
  cat(sprintf("  change in the last pass: %s\n",
              paste(sprintf("%s %.4g", names(x$final_changes), x$final_changes), collapse = ", ")))
  invisible(x)
}
