# plot() of maps and grids: the plot types and the checks of the arguments they read.

# Plots in base graphics on the grid's own shape: squares or hexagons, one per unit; keys sit
# right of the grid in a strip of fixed width in inches (plot_keys.R), so they read the same on a
# 1 x 1 and a 30 x 20 map. par() is never changed.

# The plot types, in the order of the default of plot.kelvara_map's type (written out there for its help page).
plot_types <- c("codes", "counts", "changes", "mapping", "property", "similarity", "ycodes")

# The arguments each plot type reads besides x, type and main; any other one given is refused.
type_arguments <- list(
  codes = c("col", "clusters"),
  counts = c("data", "labels", "cex", "palette", "clusters"),
  changes = c("col"),
  mapping = c("data", "groups", "labels", "col", "pch", "cex", "palette", "clusters"),
  property = c("property", "labels", "cex", "palette", "clusters"),
  similarity = c("labels", "cex", "palette", "clusters"),
  ycodes = c("palette", "clusters"))

# A plot title as graphics::title() takes it: text, numbers, an expression or a call, or a list of
# a label and its settings.
check_main <- function(main) {
  if (!is.null(main) && !(is.atomic(main) || is.language(main) || is.expression(main) || is.list(main))) {
    argument_error("main", "must be NULL or a title: a character string or an expression")
  }
  main
}

# Where the codes of one unit go: x across the cell's inner box, values up its height.
code_frame <- function(grid, values, span) {
  height <- inner_height(grid)
  across <- if (ncol(values) == 1L) 0 else seq(-0.38, 0.38, length.out = ncol(values))
  list(across = across, up = function(v) -height + 2 * height * (v - span[1L]) / (span[2L] - span[1L]))
}

# One small line plot per unit, all on one vertical scale; empty units on the neutral fill.
# The key is one cell drawn large, with the position and value axes every cell shares.
plot_codes <- function(map, main, col, clusters) {
  grid <- map$grid
  codes <- map$codes
  counts <- unit_counts(map$units, nrow(codes))
  layout <- open_grid_plot(grid, main, key_inches = 1.6)
  draw_cells(grid, fill = ifelse(counts == 0L, empty_fill, "white"))
  span <- range(codes)
  if (span[2L] == span[1L]) span <- span + c(-1, 1)
  frame <- code_frame(grid, codes, span)
  col <- rep_len(if (is.null(col)) "navy" else col, nrow(codes))
  for (u in seq_len(nrow(codes))) {
    # a code of one point is a dot
    graphics::lines(grid$coords[u, 1L] + frame$across, grid$coords[u, 2L] + frame$up(codes[u, ]), col = col[u],
                    type = if (ncol(codes) == 1L) "p" else "l", pch = 19)
  }
  draw_clusters(grid, clusters)
  draw_codes_key(layout, ncol(codes), span)
  if (any(counts == 0L)) {
    draw_fill_entry(layout, layout$key_top - 2.05 * layout$inch, "no training row")
  }
}

# Per-unit values on a colour scale with its bar; cells without a value get the neutral fill and
# their own entry in the key.
plot_values <- function(map, values, main, palette, key_title, missing_text, labels, cex, clusters) {
  grid <- map$grid
  scale <- value_colours(values, palette)
  layout <- open_grid_plot(grid, main, key_inches = 1.1)
  fill <- ifelse(is.na(scale$fill), empty_fill, scale$fill)
  draw_cells(grid, fill = fill)
  draw_unit_labels(grid, labels, fill, cex, layout$scale)
  draw_clusters(grid, clusters)
  below <- if (any(is.finite(values))) draw_colour_bar(layout, scale, key_title) - 0.25 * layout$inch
           else layout$key_top
  if (any(is.na(scale$fill))) draw_fill_entry(layout, below, missing_text)
}

# The change trace: per pass, sqrt(sum of squared differences between each drawn row and its
# winner's code, over the pass / number of values per pattern) / number of rows. When the map
# was trained in phases, a dashed line marks where each later phase starts.
plot_changes <- function(map, main, col) {
  changes <- map$changes
  passes <- seq_len(nrow(changes))
  if (is.null(col)) col <- c("navy", "darkorange")
  col <- rep_len(col, ncol(changes))
  # values like 0.00042 are drawn as 4.2 on an axis "(x 1e-04)", so the labels stay short
  # enough to read across
  finite <- abs(changes[is.finite(changes)])
  power <- if (length(finite) && max(finite) > 0) floor(log10(max(finite))) else 0
  if (power >= -1 && power <= 2) power <- 0
  ylab <- "root mean squared change per value / rows"
  if (power != 0) ylab <- sprintf("%s (x 1e%+03d)", ylab, power)
  graphics::matplot(passes, changes / 10^power, type = if (nrow(changes) > 1L) "l" else "p", lty = 1,
                    pch = 19, col = col, xlab = "pass", ylab = ylab, main = main, las = 1)
  phases <- map$training
  if (is.data.frame(phases) && nrow(phases) > 1L) {
    starts <- cumsum(phases$passes)[-nrow(phases)] + 0.5
    graphics::abline(v = starts, lty = 2, col = "grey40")
    edges <- c(0.5, starts, nrow(changes) + 0.5)
    graphics::mtext(phases$phase, side = 3, line = 0.1, at = (edges[-1L] + edges[-length(edges)]) / 2,
                    cex = 0.75, col = "grey30")
  }
  if (ncol(changes) > 1L) {
    graphics::legend("topright", legend = c("X codes", "Y codes")[seq_len(ncol(changes))],
                     lty = 1, col = col, bty = "n")
  }
}

# Point positions inside a cell for n points: a sunflower spiral, evenly filling a disc. Fixed,
# so a plot neither uses nor changes R's random-number stream.
spread_points <- function(n, reach) {
  k <- seq_len(n)
  radius <- reach * sqrt((k - 0.5) / n)
  list(x = radius * cos(k * 2.399963), y = radius * sin(k * 2.399963))
}

# Offsets of every row from its unit's centre.
row_offsets <- function(units, won, reach) {
  dx <- dy <- numeric(length(units))
  for (u in unique(units[won])) {
    rows <- which(won & units == u)
    spot <- spread_points(length(rows), reach)
    # rows take the spiral's places in a scrambled order, so rows that come sorted by group do
    # not draw rings
    place <- order((sin(seq_along(rows) * 12.9898) * 43758.5453) %% 1)
    dx[rows] <- spot$x[place]
    dy[rows] <- spot$y[place]
  }
  list(x = dx, y = dy)
}

# Every row as a point (or its label) in its winning unit, coloured by its group: groups that are
# numbers on a continuous scale with a colour bar, others one colour per group. Units no row
# falls in get the neutral fill.
plot_mapping <- function(map, units, groups, main, palette, labels, col, pch, cex, clusters) {
  grid <- map$grid
  ncodes <- nrow(map$codes)
  continuous <- is.numeric(groups)
  if (continuous) {
    scale <- value_colours(groups, if (is.null(palette)) default_palette else palette)
    colours <- scale$fill
  } else {
    if (is.null(groups)) groups <- factor(rep("rows", length(units)))
    nlev <- nlevels(groups)
    level_colours <- if (!is.null(col)) rep_len(col, nlev)
                     else palette_colours(if (is.null(palette)) group_palette else palette, nlev)
    level_shapes <- if (is.null(pch)) group_shapes(nlev) else rep_len(pch, nlev)
    colours <- level_colours[as.integer(groups)]
  }
  shapes <- if (continuous) rep_len(if (is.null(pch)) 21L else pch, length(units))
            else level_shapes[as.integer(groups)]
  counts <- unit_counts(units, ncodes)
  layout <- open_grid_plot(grid, main, key_inches = key_width(if (continuous) NULL else levels(groups)))
  draw_cells(grid, fill = ifelse(counts == 0L, empty_fill, "white"))
  won <- !is.na(units)
  reach <- if (grid$shape == "hexagonal") 0.36 else 0.4
  offset <- row_offsets(units, won, reach)
  x <- grid$coords[units[won], 1L] + offset$x[won]
  y <- grid$coords[units[won], 2L] + offset$y[won]
  if (is.null(cex)) cex <- default_point_cex(layout$scale, max(1L, counts), reach)
  if (is.null(labels)) {
    # a dark rim lets pale colours read on pale cells, but would hide the colour of tiny points
    filled <- shapes[won] %in% 21:25
    rim <- if (cex >= 0.6) "grey15" else colours[won]
    graphics::points(x, y, pch = shapes[won], cex = cex, lwd = 0.6,
                     col = ifelse(filled, rim, colours[won]), bg = ifelse(filled, colours[won], NA))
  } else {
    graphics::text(x, y, labels[won], col = colours[won], cex = cex)
  }
  draw_clusters(grid, clusters)
  below <- if (continuous) draw_colour_bar(layout, scale, "groups")
           else draw_group_key(layout, levels(groups), level_colours, level_shapes, "groups")
  if (any(counts == 0L)) below <- draw_fill_entry(layout, below - 0.1 * layout$inch, "empty unit")
  if (any(!won)) {
    graphics::text(layout$key_left, below - 0.1 * layout$inch, sprintf("%d unmatched", sum(!won)),
                   adj = c(0, 0.5), cex = 0.7, xpd = TRUE)
  }
}

# Points big enough to see, small enough that the fullest unit's points still fit in it.
default_point_cex <- function(scale, most, reach) {
  spacing <- 2 * reach * scale / sqrt(most)   # inches between neighbouring points
  max(0.25, min(1.2, spacing / 0.1))
}

# The Y codes of a supervised map: one column of numbers as colours with a colour bar; class
# shares, 0/1 columns or several numeric columns as small bars, one per column, in every unit.
plot_ycodes <- function(map, main, palette, clusters) {
  if (!inherits(map, "kelvara_xyf")) {
    argument_error("type", "\"ycodes\" needs a supervised map made by train_xyf(); this map has no Y codes")
  }
  ycodes <- map$ycodes
  names <- if (map$ytype == "factor") map$ylevels else colnames(ycodes)
  if (is.null(names)) names <- sprintf("Y%d", seq_len(ncol(ycodes)))
  if (map$ytype == "numeric" && ncol(ycodes) == 1L) {
    return(plot_values(map, ycodes[, 1L], main, if (is.null(palette)) default_palette else palette,
                       names, "", NULL, NULL, clusters))
  }
  colours <- palette_colours(if (is.null(palette)) group_palette else palette, ncol(ycodes))
  grid <- map$grid
  span <- if (map$ytype == "numeric") range(0, ycodes) else c(0, 1)
  if (span[2L] == span[1L]) span <- span + c(0, 1)
  title <- if (map$ytype == "numeric") sprintf("bars from %s to %s", format(signif(span[1L], 3)), format(signif(span[2L], 3)))
           else "share of rows"
  layout <- open_grid_plot(grid, main, key_inches = key_width(names, title))
  counts <- unit_counts(map$units, nrow(ycodes))
  if (map$ytype == "factor" && layout$scale < 0.4) {
    return(plot_largest_share(map, layout, names, colours, counts, clusters))
  }
  draw_cells(grid, fill = ifelse(counts == 0L, empty_fill, "white"))
  frame <- code_frame(grid, ycodes, span)
  half <- 0.38 / ncol(ycodes)
  base <- frame$up(0)
  for (u in seq_len(nrow(ycodes))) {
    cx <- grid$coords[u, 1L]
    cy <- grid$coords[u, 2L]
    centres <- cx + seq(-0.38 + half, 0.38 - half, length.out = ncol(ycodes))
    graphics::rect(centres - 0.85 * half, cy + base, centres + 0.85 * half, cy + frame$up(ycodes[u, ]),
                   col = colours, border = NA)
    graphics::segments(cx - 0.38, cy + base, cx + 0.38, cy + base, col = "grey40", lwd = 0.5)
  }
  draw_clusters(grid, clusters)
  below <- draw_group_key(layout, names, colours, rep(22L, length(names)), title)
  if (any(counts == 0L)) draw_fill_entry(layout, below - 0.1 * layout$inch, "no training row")
}

# Cells too small for bars: each unit in the colour of its class of largest share; units that
# no training row falls in keep the neutral grey at their centre.
plot_largest_share <- function(map, layout, names, colours, counts, clusters) {
  grid <- map$grid
  largest <- max.col(map$ycodes, ties.method = "first")
  draw_cells(grid, fill = colours[largest])
  cells <- unit_cells(grid)
  for (u in which(counts == 0L)) {
    centre <- grid$coords[u, ]
    graphics::polygon(centre[1L] + 0.5 * (cells[[u]]$x - centre[1L]), centre[2L] + 0.5 * (cells[[u]]$y - centre[2L]),
                      col = empty_fill, border = NA)
  }
  draw_clusters(grid, clusters)
  below <- draw_group_key(layout, names, colours, rep(22L, length(names)), "largest share")
  if (any(counts == 0L)) draw_fill_entry(layout, below - 0.1 * layout$inch, "grey centre: no training row")
}

# Checks of the arguments the plot types read.

check_clusters <- function(clusters, ncodes) {
  if (is.null(clusters)) return(NULL)
  if (!is.atomic(clusters) || length(clusters) != ncodes || anyNA(clusters) || !is.null(dim(clusters))) {
    argument_error("clusters", "must be a vector with one group, not NA, per unit (%d), as cluster_units() gives", ncodes)
  }
  as.integer(factor(clusters))
}

# groups for "mapping": numbers stay numbers (a continuous scale); anything else is a factor.
check_plot_groups <- function(groups, nrows, rows) {
  if (is.numeric(groups) && !is.factor(groups) && is.null(dim(groups))) {
    check_groups(groups, nrows, rows)
    if (any(!is.finite(groups))) argument_error("groups", "as numbers must be finite")
    return(as.double(groups))
  }
  check_groups(groups, nrows, rows)
}

is_colour <- function(x) {
  (is.character(x) || is.numeric(x)) && length(x) >= 1L && !anyNA(x) &&
    !inherits(try(grDevices::col2rgb(x), silent = TRUE), "try-error")
}

check_col <- function(col, allowed, what) {
  if (is.null(col)) return(NULL)
  if (!is_colour(col) || !(length(col) %in% allowed)) {
    argument_error("col", "must be %s: colour names, numbers or \"#RRGGBB\"", what)
  }
  col
}

check_pch <- function(pch, allowed, what) {
  if (is.null(pch)) return(NULL)
  ok <- (is.numeric(pch) && all(is.finite(pch)) && all(pch == round(pch)) && all(pch >= 0 & pch <= 25)) ||
    (is.character(pch) && !anyNA(pch) && all(nchar(pch) == 1L))
  if (!ok || !(length(pch) %in% allowed)) {
    argument_error("pch", "must be %s: point shapes 0 to 25 or single characters", what)
  }
  pch
}

check_cex <- function(cex) {
  if (is.null(cex)) return(NULL)
  check_number(cex, "cex", 0.01, 100)
}

# labels: for "mapping" one per row; for a plot of unit values one per unit, or TRUE for the
# values themselves.
check_labels <- function(labels, n, what, values = NULL) {
  if (is.null(labels) || identical(labels, FALSE)) return(NULL)
  if (isTRUE(labels) && !is.null(values)) return(values)
  if (!is.atomic(labels) || length(labels) != n || !is.null(dim(labels))) {
    argument_error("labels", "must be %s (%d)", what, n)
  }
  as.character(labels)
}

# Arguments that the chosen type does not read: given ones are refused by name.
refuse_unused <- function(given, type) {
  unused <- setdiff(given, type_arguments[[type]])
  if (length(unused)) {
    uses <- type_arguments[[type]]
    stop(sprintf("%s %s not used by plot type \"%s\", which takes %s", quoted_names(unused),
                 if (length(unused) > 1L) "are" else "is", type,
                 if (length(uses)) quoted_names(uses, "and") else "only 'main'"), call. = FALSE)
  }
}

plot.kelvara_map <- function(x, type = c("codes", "counts", "changes", "mapping", "property",
                                      "similarity", "ycodes"), data = NULL, groups = NULL, property = NULL,
                             clusters = NULL, labels = NULL, col = NULL, pch = NULL, cex = NULL,
                             palette = NULL, main = NULL, ...) {
  refuse_dots(list(...), "plot() of a map")
  type <- match_choice(type, plot_types, "type")
  map <- check_map(x, "x")
  check_main(main)
  formals_given <- c(data = !is.null(data), groups = !is.null(groups), property = !is.null(property),
                     clusters = !is.null(clusters), labels = !is.null(labels), col = !is.null(col),
                     pch = !is.null(pch), cex = !is.null(cex), palette = !is.null(palette))
  refuse_unused(names(formals_given)[formals_given], type)
  if (!is.null(palette) && !is.function(palette)) argument_error("palette", "must be a function of the number of colours")
  ncodes <- nrow(map$codes)
  clusters <- check_clusters(clusters, ncodes)
  cex <- check_cex(cex)
  if (is.null(palette) && type != "mapping" && type != "ycodes") palette <- default_palette
  title <- function(default) if (is.null(main)) default else main
  unit_labels <- function(values) check_labels(labels, ncodes, "TRUE or one label per unit", values)
  switch(type,
    codes = plot_codes(map, title(if (inherits(map, "kelvara_xyf")) "X codes" else "Codes"), check_col(col, c(1L, ncodes), sprintf("one colour or one per unit (%d)", ncodes)), clusters),
    counts = {
      units <- if (is.null(data)) map$units else mapped_rows(map, data, NULL, NULL, "data")$unit
      counts <- unit_counts(units, ncodes)
      values <- ifelse(counts == 0L, NA_real_, counts)
      plot_values(map, values, title("Rows per unit"), palette, "rows", "empty unit",
                  unit_labels(ifelse(counts == 0L, "", counts)), cex, clusters)
    },
    changes = plot_changes(map, title("Change per pass"), check_col(col, c(1L, ncol(map$changes)), "one colour, or one per trace")),
    mapping = {
      units <- if (is.null(data)) map$units else mapped_rows(map, data, NULL, NULL, "data")$unit
      rows <- if (is.null(data)) "the training data" else "'data'"
      groups <- check_plot_groups(groups, length(units), rows)
      nlev <- if (is.factor(groups)) nlevels(groups) else 1L
      # TRUE labels the rows by their names (kept in map$units for the training rows), else numbers
      row_names <- if (is.null(data)) names(map$units) else rownames(data)
      labels <- check_labels(labels, length(units), sprintf("TRUE or one label per row of %s", rows),
                             if (is.null(row_names)) as.character(seq_along(units)) else row_names)
      if (is.numeric(groups) && !is.null(col)) {
        argument_error("col", "must be left out for numeric 'groups', whose colours come from 'palette' and its colour bar")
      }
      col <- check_col(col, unique(c(1L, nlev)), sprintf("one colour, or one per group (%d)", nlev))
      pch <- check_pch(pch, unique(c(1L, nlev)), sprintf("one shape, or one per group (%d)", nlev))
      plot_mapping(map, units, groups, title("Mapping"), palette, labels, col, pch, cex, clusters)
    },
    property = {
      if (!is.numeric(property) || length(property) != ncodes || !is.null(dim(property))) {
        argument_error("property", "must be a numeric vector with one value per unit (%d)", ncodes)
      }
      property <- as.double(property)
      plot_values(map, property, title("Property"), palette, "property", "no value",
                  unit_labels(ifelse(is.finite(property), format(signif(property, 3)), "")), cex, clusters)
    },
    similarity = {
      similarity <- neighbour_similarity_values(map)
      plot_values(map, similarity, title("Similarity to grid neighbours"), palette, "mean WCC",
                  "no neighbours", unit_labels(ifelse(is.finite(similarity), sprintf("%.2f", similarity), "")),
                  cex, clusters)
    },
    ycodes = plot_ycodes(map, title("Y codes"), palette, clusters))
  invisible(x)
}

plot.kelvara_grid <- function(x, main = NULL, ...) {
  refuse_dots(list(...), "plot() of a grid")
  check_grid(x, "x")
  check_main(main)
  open_grid_plot(x, if (is.null(main)) sprintf("%d x %d %s grid", x$xdim, x$ydim, x$shape) else main)
  draw_cells(x)
  graphics::text(x$coords[, 1L], x$coords[, 2L], seq_len(nrow(x$coords)), cex = 0.7)
  invisible(x)
}
