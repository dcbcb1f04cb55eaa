# print and summary of grids, maps and map quality.

print.kelvara_grid <- function(x, ...) {
  refuse_dots(list(...), "print() of a grid")
  check_grid(x, "x")
  cat(sprintf("A %s map grid of %d x %d units%s\n", x$shape, x$xdim, x$ydim,
              if (x$toroidal) ", toroidal" else ""))
  invisible(x)
}

# How the map was trained: the passes in all, then one line per phase of map$training (a batch
# phase has no rate).
training_lines <- function(map, digits) {
  number <- function(v) as.character(signif(v, digits))
  phases <- map$training
  rates <- ifelse(is.na(phases$rate_first) & is.na(phases$rate_last), "",
                  sprintf(", rate %s to %s", number(phases$rate_first), number(phases$rate_last)))
  c(sprintf("  trained on %s, %s%s:", count_text(map$nobj, "row"),
            count_text(sum(phases$passes), "pass", "passes"),
            if (nrow(phases) > 1L) sprintf(" in %d phases", nrow(phases)) else ""),
    sprintf("    %s: %s%s, radius %s", phases$phase,
            vapply(phases$passes, count_text, "", "pass", "passes"), rates, number(phases$radius)))
}

describe_map <- function(map, digits) {
  grid <- map$grid
  kind <- if (inherits(map, "kelvara_xyf")) {
    sprintf("A supervised XY-fused map (Y: %s, %s distance, xweight %s)",
            if (map$ytype == "factor") count_text(length(map$ylevels), "class", "classes")
            else count_text(ncol(map$ycodes), "column"),
            map$ydistance, as.character(signif(map$xweight, digits)))
  } else {
    "A WCC map"
  }
  c(kind,
    sprintf("  %d x %d %s units%s; codes of %s, window %d", grid$xdim, grid$ydim, grid$shape,
            if (grid$toroidal) ", toroidal" else "", count_text(ncol(map$codes), "point"), map$width),
    training_lines(map, digits))
}

print.kelvara_map <- function(x, digits = 4, ...) {
  refuse_dots(list(...), "print() of a map")
  digits <- check_digits(digits)
  cat(describe_map(check_map(x, "x"), digits), sep = "\n")
  invisible(x)
}

summary.kelvara_map <- function(object, ...) {
  refuse_dots(list(...), "summary() of a map")
  map <- check_map(object, "object")
  won <- !is.na(map$units)
  counts <- unit_counts(map$units, nrow(map$codes))
  # the checked map, so that printing the summary needs no second check
  result <- list(map = map, counts = counts,
                 mean_similarity = if (any(won)) mean(map$similarity[won]) else NA_real_,
                 unmatched = sum(!won),
                 empty_units = mean(counts == 0L),
                 final_changes = map$changes[nrow(map$changes), ])
  class(result) <- "summary.kelvara_map"
  result
}

print.summary.kelvara_map <- function(x, digits = 4, ...) {
  refuse_dots(list(...), "print() of a map summary")
  digits <- check_digits(digits)
  number <- function(v) as.character(signif(v, digits))
  cat(describe_map(x$map, digits), sep = "\n")
  cat(sprintf("  training rows per unit: min %d, median %s, max %d; %s%% of units empty\n",
              min(x$counts), number(stats::median(x$counts)), max(x$counts),
              number(100 * x$empty_units)))
  if (x$unmatched) cat(sprintf("  training rows that resemble no unit: %d\n", x$unmatched))
  cat(sprintf("  mean similarity of training rows to their units: %s\n", number(x$mean_similarity)))
  cat(sprintf("  change in the last pass: %s\n",
              paste(sprintf("%s %s", names(x$final_changes), number(x$final_changes)), collapse = ", ")))
  invisible(x)
}

print.kelvara_quality <- function(x, ...) {
  refuse_dots(list(...), "print() of map quality")
  cat(sprintf("Map quality on %s\n", count_text(x$nrows, "row")))
  if (isTRUE(x$beyond_missing > 0)) {
    cat(sprintf("  (%s left out: they miss more than %s %% of their positions, max_missing = %s)\n",
                count_text(x$beyond_missing, "row"), format(100 * x$max_missing), format(x$max_missing)))
  }
  cat(sprintf("  mean similarity to winner  %.4f\n", x$mean_similarity))
  cat(sprintf("  share of empty units       %.4f\n", x$empty_units))
  cat(sprintf("  topographic error          %.4f\n", x$topographic_error))
  if (!is.na(x$purity)) {
    cat(sprintf("  purity of units            %.4f%s\n", x$purity,
                if (isTRUE(x$ungrouped > 0)) sprintf(" (%s without a group, NA, left out)", count_text(x$ungrouped, "row")) else ""))
  }
  cat("  per unit: $units (rows, mean_similarity, topographic_error", if (!is.null(x$units$purity)) ", purity", ")\n", sep = "")
  invisible(x)
}
