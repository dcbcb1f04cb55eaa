# plot() of maps and grids: the plot types and the checks of the arguments they read.

# Plots in base graphics on the grid's own shape: squares or hexagons, one per unit; keys sit
# right of the grid in a strip of fixed width in inches (plot_keys.R), so they read the same on a
# 1 x 1 and a 30 x 20 map. par() is left as it was: a grid plot draws into the figure's margins
# (it has no axes) with xpd set for the call only.

# The plot types, in the order of the default of plot.kelvara_map's type (written out there for its help page).
plot_types <- c("codes", "counts", "changes", "mapping", "property", "similarity", "quality", "ycodes")

# The arguments each plot type reads besides x, type and main; any other one given is refused.
type_arguments <- list(
  codes = c("col", "clusters", "positions"),
  counts = c("data", "labels", "cex", "palette", "clusters", "zlim", "key", "background"),
  changes = c("col"),
  mapping = c("data", "groups", "labels", "col", "pch", "cex", "palette", "clusters", "zlim", "key", "background"),
  property = c("property", "labels", "cex", "palette", "clusters", "zlim", "key"),
  similarity = c("labels", "cex", "palette", "clusters", "zlim", "key"),
  quality = c("data", "labels", "cex", "palette", "clusters", "zlim", "key"),
  ycodes = c("palette", "clusters", "zlim", "key"))

# A colour scale's range: two finite numbers, the first below the second.
check_zlim <- function(zlim) {
  if (is.null(zlim)) return(NULL)
  if (!is.numeric(zlim) || length(zlim) != 2L || any(!is.finite(zlim)) || zlim[1L] >= zlim[2L]) {
    argument_error("zlim", "must be two finite numbers, the lower end of the colour scale first")
  }
  as.double(zlim)
}

# A key title: one string, or NULL for the plot's own.
check_key <- function(key) {
  if (!is.null(key) && !(is.character(key) && length(key) == 1L && !is.na(key))) {
    argument_error("key", "must be one string, the title of the key")
  }
  key
}

# The positions of the codes' values for the codes plot's axis: one finite number per value,
# rising or falling throughout (2-theta, m/z, wavelengths).
check_positions <- function(positions, npoints) {
  if (is.null(positions)) return(NULL)
  steps <- diff(as.double(positions))
  if (!is.numeric(positions) || length(positions) != npoints || any(!is.finite(positions)) ||
      !(all(steps > 0) || all(steps < 0))) {
    argument_error("positions", "must be %d finite numbers, one per value of a code, rising or falling throughout",
                   npoints)
  }
  as.double(positions)
}

# What a key calls an argument the user passed: its name as written (a variable, or x$name), else
# the given word.
argument_title <- function(expression, otherwise) {
  text <- paste(deparse(expression, width.cutoff = 60L), collapse = "")
  if ((is.name(expression) || is.call(expression) && identical(expression[[1L]], as.name("$"))) &&
      nchar(text) <= 30L) text else otherwise
}

# A plot title as graphics::title() takes it: text, numbers, an expression or a call, or a list of
# a label and its settings.
check_main <- function(main) {
  if (!is.null(main) && !(is.atomic(main) || is.language(main) || is.expression(main) || is.list(main))) {
    argument_error("main", "must be NULL or a title: a character string or an expression")
  }
  main
}

# Where the codes of one unit go: x across the cell's inner box (at the values' positions, by
# default evenly spaced), values up its height.
code_frame <- function(grid, values, span, positions = seq_len(ncol(values))) {
  height <- inner_height(grid)
  reach <- range(positions)
  across <- if (reach[2L] == reach[1L]) 0 * positions else -0.38 + 0.76 * (positions - reach[1L]) / diff(reach)
  list(across = across, up = function(v) -height + 2 * height * (v - span[1L]) / (span[2L] - span[1L]))
}

# One small line plot per unit, all on one vertical scale; empty units on the neutral fill.
# The key is one cell drawn large, with the position and value axes every cell shares.
plot_codes <- function(map, main, col, clusters, positions, axis_title) {
  grid <- map$grid
  codes <- map$codes
  counts <- unit_counts(map$units, nrow(codes))
  layout <- open_grid_plot(grid, main, key_inches = codes_key_inches())
  draw_cells(grid, fill = ifelse(counts == 0L, empty_fill, "white"))
  span <- range(codes)
  if (span[2L] == span[1L]) span <- span + c(-1, 1)
  if (is.null(positions)) positions <- seq_len(ncol(codes))
  frame <- code_frame(grid, codes, span, positions)
  col <- rep_len(if (is.null(col)) "navy" else col, nrow(codes))
  for (u in seq_len(nrow(codes))) {
    # a code of one point is a dot
    graphics::lines(grid$coords[u, 1L] + frame$across, grid$coords[u, 2L] + frame$up(codes[u, ]), col = col[u],
                    type = if (ncol(codes) == 1L) "p" else "l", pch = 19)
  }
  draw_clusters(grid, clusters)
  below <- draw_codes_key(layout, positions, span, axis_title)
  if (any(counts == 0L)) draw_fill_entry(layout, below, "no training row")
}

# Per-unit values on a colour scale with its bar; cells without a value get the neutral fill and
# their own entry in the key.
plot_values <- function(map, values, main, palette, key_title, missing_text, labels, cex, clusters,
                        zlim = NULL) {
  grid <- map$grid
  scale <- value_colours(values, palette, zlim)
  layout <- open_grid_plot(grid, main, key_inches = key_width(NULL, key_title))
  fill <- ifelse(is.na(scale$fill), empty_fill, scale$fill)
  draw_cells(grid, fill = fill)
  draw_unit_labels(grid, labels, fill, cex, layout$scale)
  draw_clusters(grid, clusters)
  below <- if (any(is.finite(values)) || !is.null(zlim)) draw_colour_bar(layout, scale, key_title) - 0.25 * layout$inch
           else layout$key_top
  if (any(is.na(scale$fill))) draw_fill_entry(layout, below, missing_text)
}

# Values like 0.00042 are drawn as 4.2 on an axis labelled "(x 1e-04)", so the tick labels stay
# short enough to read across: the power of ten to divide by (0 for values from 0.1 to 999).
trace_power <- function(values) {
  finite <- abs(values[is.finite(values)])
  power <- if (length(finite) && max(finite) > 0) floor(log10(max(finite))) else 0
  if (power >= -1 && power <= 2) 0 else power
}

trace_label <- function(text, power) if (power == 0) text else sprintf("%s (x 1e%+03d)", text, power)

# The change trace: per pass, how far the drawn rows lay from their winners' codes, as the root
# of their mean squared difference per value over the pass. The map keeps that root divided once
# more by the square root of the number of rows (the trainers' trace), which would halve the
# curve for the same rows given twice over; times that square root it does not depend on the
# number of rows, so traces of two data sets compare. When the map was trained in phases, a
# dashed line marks where each later phase starts. A supervised map's Y trace, whose values are
# of another kind, has its own axis on the right. A batch map, which keeps each pass's mean
# similarity of the rows to their winning codes, shows that beside the change, in a second panel
# of the same figure (so a layout of several figures is kept).
plot_changes <- function(map, main, col) {
  if (is.null(map$pass_similarity)) return(plot_change_trace(map, main, col))
  old <- graphics::par(c("plt", "new"))
  on.exit(graphics::par(old))
  plt <- old$plt
  graphics::plot.new()
  # two panels, the gap between them as wide as the left margin, for the right one's axis (and
  # the right margin too where the left one has a Y axis on its right)
  gap <- plt[1L] + if (ncol(map$changes) > 1L) 1 - plt[2L] else 0
  width <- (plt[2L] - plt[1L] - gap) / 2
  graphics::par(plt = c(plt[1L], plt[1L] + width, plt[3L], plt[4L]), new = TRUE)
  plot_change_trace(map, main, col)
  graphics::par(plt = c(plt[2L] - width, plt[2L], plt[3L], plt[4L]), new = TRUE)
  plot_similarity_trace(map$pass_similarity, "Similarity per pass", col[1L])
}

# The rows' mean WCC similarity to their winning codes in each pass of a batch map.
plot_similarity_trace <- function(similarity, main, col) {
  passes <- seq_along(similarity)
  empty <- !any(is.finite(similarity))
  graphics::plot(passes, similarity, type = if (length(passes) > 1L) "l" else "p", pch = 19,
                 col = if (is.null(col)) "navy" else col, xlab = "pass", ylab = "", main = main,
                 las = 1, yaxt = "n", ylim = if (empty) c(0, 1))
  draw_trace_axis("mean similarity to winner")
  if (empty) graphics::text(mean(range(passes)), 0.5, "no finite value in the trace", col = "grey30")
}

plot_change_trace <- function(map, main, col) {
  changes <- map$changes * sqrt(sum(!is.na(map$units)))
  passes <- seq_len(nrow(changes))
  if (is.null(col)) col <- c("navy", "darkorange")
  col <- rep_len(col, ncol(changes))
  type <- if (nrow(changes) > 1L) "l" else "p"
  power <- trace_power(changes[, 1L])
  words <- "RMS difference to winner"
  ylab <- trace_label(if (ncol(changes) > 1L) paste("X:", words) else words, power)
  x_values <- changes[, 1L] / 10^power
  # a trace with no finite value (an edited map) is drawn as empty axes that say so
  empty <- !any(is.finite(x_values))
  graphics::plot(passes, x_values, type = type, lty = 1, pch = 19, col = col[1L],
                 xlab = "pass", ylab = "", main = main, las = 1, yaxt = "n", ylim = if (empty) c(0, 1))
  draw_trace_axis(ylab)
  if (empty) graphics::text(mean(range(passes)), 0.5, "no finite value in the trace", col = "grey30")
  if (ncol(changes) > 1L) {
    y_power <- trace_power(changes[, 2L])
    y_values <- changes[, 2L] / 10^y_power
    finite <- y_values[is.finite(y_values)]
    if (length(finite)) {
      graphics::plot.window(range(passes), range(finite))
      graphics::lines(passes, y_values, type = type, pch = 19, col = col[2L])
      graphics::axis(4, col.axis = col[2L])
    }
  }
  phases <- map$training
  if (is.data.frame(phases) && nrow(phases) > 1L) {
    starts <- cumsum(phases$passes)[-nrow(phases)] + 0.5
    graphics::abline(v = starts, lty = 2, col = "grey40")
    edges <- c(0.5, starts, nrow(changes) + 0.5)
    graphics::mtext(phases$phase, side = 3, line = 0.1, at = (edges[-1L] + edges[-length(edges)]) / 2,
                    cex = 0.75, col = "grey30")
  }
  if (ncol(changes) > 1L) {
    graphics::legend("topright", legend = c("X codes (left axis)", trace_label("Y codes (right axis)", y_power)),
                     lty = 1, col = col, bty = "n")
  }
}

# The left axis of a trace and its title: tick labels written across where the title still fits
# left of them in the margin, else along the axis; the title shrunk to the plot's height rather
# than run past the device's edges.
draw_trace_axis <- function(ylab) {
  margin <- graphics::par("mar")[2L]
  tick_lines <- max(graphics::strwidth(format(graphics::axTicks(2L)), units = "inches")) / graphics::par("csi")
  across <- tick_lines + 1.3 <= margin - 1
  graphics::axis(2, las = if (across) 1 else 0)
  line <- if (across) max(graphics::par("mgp")[1L], tick_lines + 1.3) else graphics::par("mgp")[1L]
  graphics::title(ylab = ylab, line = min(margin - 1, line),
                  cex.lab = min(1, 0.9 * graphics::par("pin")[2L] / graphics::strwidth(ylab, units = "inches")))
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

# Rows without a group (NA) are drawn in this colour, with their own key entry.
no_group_colour <- "grey60"
no_group_text <- "no group (NA)"

# Every row as a point (or its label) in its winning unit, coloured by its group: groups that are
# numbers on a continuous scale with a colour bar, others one colour per group; rows whose group
# is NA in grey, with a key entry of their own. With one colour per row (col as long as the
# rows), the rows take those colours; without groups, each distinct colour is then an entry of
# the key. Units no row falls in get the neutral fill.
plot_mapping <- function(map, units, groups, main, palette, labels, col, pch, cex, clusters,
                         zlim = NULL, key_title = "groups", background = NULL, background_title = NULL) {
  grid <- map$grid
  ncodes <- nrow(map$codes)
  continuous <- is.numeric(groups)
  per_row <- !is.null(col) && length(col) == length(units) && length(units) > 1L &&
    (is.null(groups) || continuous || length(col) != nlevels(groups))
  if (per_row && is.null(groups)) {
    # the key lists the colours sorted (numbers as numbers), not in the order the rows happen to come
    groups <- factor(as.character(col), levels = as.character(sort(unique(col))))
    key_title <- "colour (col)"
  }
  # labels without groups or colours per row: the labels say what each row is, and a key of one
  # entry would say nothing
  key_of_groups <- is.null(labels) || !is.null(groups)
  ungrouped <- if (is.null(groups)) logical(length(units)) else is.na(groups)
  if (continuous) {
    scale <- value_colours(groups, if (is.null(palette)) default_palette else palette, zlim)
    colours <- ifelse(ungrouped, no_group_colour, scale$fill)
  } else {
    if (is.null(groups)) groups <- factor(rep("rows", length(units)))
    nlev <- nlevels(groups)
    level_colours <- if (per_row) col[match(levels(groups), as.character(groups))]
                     else if (!is.null(col)) rep_len(col, nlev)
                     else palette_colours(if (is.null(palette)) group_palette else palette, nlev)
    level_shapes <- if (is.null(pch)) group_shapes(nlev) else rep_len(pch, nlev)
    colours <- if (per_row) col else level_colours[as.integer(groups)]
    colours[ungrouped] <- no_group_colour
    key_names <- levels(groups)
    if (any(ungrouped)) {
      key_names <- c(key_names, no_group_text)
      level_colours <- c(level_colours, no_group_colour)
      level_shapes <- c(level_shapes, level_shapes[1L])
    }
  }
  shapes <- if (continuous) rep_len(if (is.null(pch)) 21L else pch, length(units))
            else level_shapes[ifelse(ungrouped, length(level_shapes), as.integer(groups))]
  counts <- unit_counts(units, ncodes)
  key_names_width <- if (continuous) NULL else if (key_of_groups) key_names else label_notes
  layout <- open_grid_plot(grid, main, key_inches = max(key_width(key_names_width, key_title),
                                                          background_key_width(background, background_title)))
  cell_fill <- if (is.null(background)) ifelse(counts == 0L, empty_fill, "white") else background_fill(background)
  draw_cells(grid, fill = cell_fill)
  won <- !is.na(units)
  reach <- if (grid$shape == "hexagonal") 0.36 else 0.4
  offset <- row_offsets(units, won, reach)
  x <- grid$coords[units[won], 1L] + offset$x[won]
  y <- grid$coords[units[won], 2L] + offset$y[won]
  note <- NULL
  if (is.null(labels)) {
    if (is.null(cex)) cex <- default_point_cex(layout$scale, max(1L, counts), reach)
    # a dark rim lets pale colours read on pale cells, but would hide the colour of tiny points
    filled <- shapes[won] %in% 21:25
    rim <- if (cex >= 0.6) "grey15" else colours[won]
    graphics::points(x, y, pch = shapes[won], cex = cex, lwd = 0.6,
                     col = ifelse(filled, rim, colours[won]), bg = ifelse(filled, colours[won], NA))
  } else {
    note <- draw_row_labels(labels[won], x, y, colours[won], units[won], counts, cex, reach, layout$scale)
  }
  draw_clusters(grid, clusters)
  below <- if (continuous) draw_colour_bar(layout, scale, key_title)
           else if (key_of_groups) draw_group_key(layout, key_names, level_colours, level_shapes, key_title)
           else layout$key_top
  if (!is.null(note)) below <- draw_key_note(layout, below, note)
  if (!is.null(background)) below <- draw_background_key(layout, below, background, background_title)
  if (continuous && any(ungrouped)) below <- draw_fill_entry(layout, below - 0.35 * layout$inch, no_group_text, no_group_colour)
  if (any(counts == 0L) && is.null(background)) below <- draw_fill_entry(layout, below - 0.1 * layout$inch, "empty unit")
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
plot_ycodes <- function(map, main, palette, clusters, zlim = NULL, key = NULL) {
  if (!inherits(map, "kelvara_xyf")) {
    argument_error("type", "\"ycodes\" needs a supervised map, made by train_xyf() or by train_batch() with 'y'; this map has no Y codes")
  }
  ycodes <- map$ycodes
  names <- if (map$ytype == "factor") map$ylevels else colnames(ycodes)
  if (map$ytype == "numeric" && ncol(ycodes) == 1L) {
    return(plot_values(map, ycodes[, 1L], main, if (is.null(palette)) default_palette else palette,
                       if (!is.null(key)) key else if (is.null(names)) "Y code" else names, "", NULL,
                       NULL, clusters, zlim))
  }
  if (is.null(names)) names <- sprintf("Y%d", seq_len(ncol(ycodes)))
  colours <- palette_colours(if (is.null(palette)) group_palette else palette, ncol(ycodes))
  grid <- map$grid
  span <- if (!is.null(zlim)) zlim else if (map$ytype == "numeric") range(0, ycodes) else c(0, 1)
  if (span[2L] == span[1L]) span <- span + c(0, 1)
  title <- if (!is.null(key)) key
           else if (map$ytype == "numeric") sprintf("Y codes, bars %s to %s", format(signif(span[1L], 3)), format(signif(span[2L], 3)))
           else "Y codes: class shares"
  layout <- open_grid_plot(grid, main, key_inches = key_width(names, title))
  counts <- unit_counts(map$units, nrow(ycodes))
  if (map$ytype == "factor" && layout$scale < 0.4) {
    return(plot_largest_share(map, layout, names, colours, counts, clusters))
  }
  draw_cells(grid, fill = ifelse(counts == 0L, empty_fill, "white"))
  frame <- code_frame(grid, ycodes, span)
  half <- 0.38 / ncol(ycodes)
  base <- frame$up(min(span[2L], max(span[1L], 0)))
  for (u in seq_len(nrow(ycodes))) {
    cx <- grid$coords[u, 1L]
    cy <- grid$coords[u, 2L]
    centres <- cx + seq(-0.38 + half, 0.38 - half, length.out = ncol(ycodes))
    heights <- pmin(span[2L], pmax(span[1L], ycodes[u, ]))
    graphics::rect(centres - 0.85 * half, cy + base, centres + 0.85 * half, cy + frame$up(heights),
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
  below <- draw_group_key(layout, names, colours, rep(22L, length(names)), "Y codes: largest class share")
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
    if (any(is.infinite(groups))) argument_error("groups", "as numbers must be finite (NA for a row without a group)")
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

# The property plot's values, one per unit: numbers (a colour scale) or classes (a factor, a
# character or logical vector: a colour per class). One value per training row instead is
# summarised per unit as predict() does: the mean of the unit's rows, or their most frequent
# class. A vector as long as both is taken as one value per unit.
unit_property_values <- function(map, property) {
  ncodes <- nrow(map$codes)
  nrows <- length(map$units)
  classes <- is.factor(property) || is.character(property) || is.logical(property)
  if (!(classes || is.numeric(property)) || !is.null(dim(property)) || !(length(property) %in% c(ncodes, nrows))) {
    argument_error("property", "must be a vector with one value per unit (%d) or one per training row of the map (%d), summarised per unit: numbers, or classes as a factor, a character or logical vector",
                   ncodes, nrows)
  }
  if (length(property) == ncodes) {
    if (classes) return(factor(property))
    return(as.double(property))
  }
  per_unit <- unit_predictions(check_property(property, nrows), map$units, ncodes)$prediction
  if (is.factor(per_unit)) per_unit else per_unit[, 1L]
}

# A group per unit for the background of "mapping" and "counts": any vector (a factor, classes,
# the numbers cluster_units() gives), NA for a unit without one.
check_background <- function(background, ncodes) {
  if (is.null(background)) return(NULL)
  if (!is.atomic(background) || length(background) != ncodes || !is.null(dim(background))) {
    argument_error("background", "must be a vector with one group per unit (%d), NA for none, such as cluster_units() gives", ncodes)
  }
  factor(background)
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
                                      "similarity", "quality", "ycodes"), data = NULL, groups = NULL,
                             property = NULL, clusters = NULL, labels = NULL, col = NULL, pch = NULL,
                             cex = NULL, palette = NULL, main = NULL, zlim = NULL, key = NULL,
                             positions = NULL, background = NULL, ...) {
  refuse_dots(list(...), "plot() of a map")
  type <- match_choice(type, plot_types, "type")
  map <- check_map(x, "x")
  check_main(main)
  formals_given <- c(data = !is.null(data), groups = !is.null(groups), property = !is.null(property),
                     clusters = !is.null(clusters), labels = !is.null(labels), col = !is.null(col),
                     pch = !is.null(pch), cex = !is.null(cex), palette = !is.null(palette),
                     zlim = !is.null(zlim), key = !is.null(key), positions = !is.null(positions),
                     background = !is.null(background))
  refuse_unused(names(formals_given)[formals_given], type)
  if (!is.null(palette) && !is.function(palette)) argument_error("palette", "must be a function of the number of colours")
  ncodes <- nrow(map$codes)
  clusters <- check_clusters(clusters, ncodes)
  background_title <- if (is.null(background)) NULL else argument_title(substitute(background), "background")
  background <- check_background(background, ncodes)
  cex <- check_cex(cex)
  zlim <- check_zlim(zlim)
  key <- check_key(key)
  if (is.null(palette) && type != "mapping" && type != "ycodes") palette <- default_palette
  title <- function(default) if (is.null(main)) default else main
  key_title <- function(default) if (is.null(key)) default else key
  unit_labels <- function(values) check_labels(labels, ncodes, "TRUE or one label per unit", values)
  rows_units <- function() if (is.null(data)) map$units else mapped_rows(map, data, NULL, NULL, "data")$unit
  if (type != "changes") {
    # grid plots draw into the figure's margins
    old <- graphics::par(xpd = TRUE)
    on.exit(graphics::par(old))
  }
  switch(type,
    codes = plot_codes(map, title(if (inherits(map, "kelvara_xyf")) "X codes" else "Codes"),
                       check_col(col, c(1L, ncodes), sprintf("one colour or one per unit (%d)", ncodes)), clusters,
                       check_positions(positions, ncol(map$codes)),
                       if (is.null(positions)) "position" else argument_title(substitute(positions), "position")),
    counts = {
      counts <- unit_counts(rows_units(), ncodes)
      if (!is.null(background)) {
        # the cells show the background's groups, so the counts are written in them, 0 too
        if (!is.null(zlim)) argument_error("zlim", "is not used with 'background': the counts are written, not coloured")
        written <- unit_labels(counts)
        if (is.null(written)) written <- as.character(counts)
        plot_categories(map, background, title("Rows per unit"), key_title(background_title), "no group",
                        written, cex, clusters, if (identical(palette, default_palette)) NULL else palette, pale = TRUE)
        return(invisible(x))
      }
      values <- ifelse(counts == 0L, NA_real_, counts)
      plot_values(map, values, title("Rows per unit"), palette, key_title("rows"), "empty unit",
                  unit_labels(ifelse(counts == 0L, "", counts)), cex, clusters, zlim)
    },
    changes = plot_changes(map, title("Change per pass"), check_col(col, c(1L, ncol(map$changes)), "one colour, or one per trace")),
    mapping = {
      units <- rows_units()
      rows <- if (is.null(data)) "the training data" else "'data'"
      groups_title <- if (is.null(groups)) "groups" else argument_title(substitute(groups), "groups")
      groups <- check_plot_groups(groups, length(units), rows)
      nlev <- if (is.factor(groups)) nlevels(groups) else 1L
      # TRUE labels the rows by their names (kept in map$units for the training rows), else numbers
      row_names <- if (is.null(data)) names(map$units) else rownames(data)
      labels <- check_labels(labels, length(units), sprintf("TRUE or one label per row of %s", rows),
                             if (is.null(row_names)) as.character(seq_along(units)) else row_names)
      if (is.numeric(groups) && !is.null(col)) {
        argument_error("col", "must be left out for numeric 'groups', whose colours come from 'palette' and its colour bar")
      }
      col <- check_col(col, unique(c(1L, nlev, length(units))),
                       sprintf("one colour, one per group (%d) or one per row (%d)", nlev, length(units)))
      pch <- check_pch(pch, unique(c(1L, nlev)), sprintf("one shape, or one per group (%d)", nlev))
      plot_mapping(map, units, groups, title("Mapping"), palette, labels, col, pch, cex, clusters,
                   zlim, key_title(groups_title), background, background_title)
    },
    property = {
      property_title <- argument_title(substitute(property), "property")
      property <- unit_property_values(map, property)
      if (is.factor(property)) {
        if (!is.null(zlim)) argument_error("zlim", "is not used for classes of 'property', which are colours of their own")
        plot_categories(map, property, title("Property"), key_title(property_title), "no value",
                        unit_labels(ifelse(is.na(property), "", as.character(property))), cex, clusters,
                        if (identical(palette, default_palette)) NULL else palette)
      } else {
        plot_values(map, property, title("Property"), palette, key_title(property_title), "no value",
                    unit_labels(ifelse(is.na(property), "", format(signif(property, 3)))), cex, clusters, zlim)
      }
    },
    similarity = {
      similarity <- neighbour_similarity_values(map)
      plot_values(map, similarity, title("Similarity to grid neighbours"), palette,
                  key_title("mean similarity to neighbours"), "no neighbours",
                  unit_labels(ifelse(is.finite(similarity), sprintf("%.2f", similarity), "")),
                  cex, clusters, zlim)
    },
    quality = {
      fit <- if (is.null(data)) list(unit = map$units, similarity = map$similarity)
             else mapped_rows(map, data, NULL, NULL, "data")
      fit_quality <- unit_means(fit$similarity, fit$unit, ncodes)
      plot_values(map, fit_quality, title("Fit of each unit to its rows"), palette,
                  key_title("mean similarity of rows"), "no row",
                  unit_labels(ifelse(is.finite(fit_quality), sprintf("%.2f", fit_quality), "")),
                  cex, clusters, zlim)
    },
    ycodes = plot_ycodes(map, title("Y codes"), palette, clusters, zlim, key))
  invisible(x)
}

plot.kelvara_grid <- function(x, main = NULL, ...) {
  refuse_dots(list(...), "plot() of a grid")
  check_grid(x, "x")
  check_main(main)
  # the cells reach into the figure's margins, as on every grid plot
  old <- graphics::par(xpd = TRUE)
  on.exit(graphics::par(old))
  open_grid_plot(x, if (is.null(main)) sprintf("%d x %d %s grid", x$xdim, x$ydim, x$shape) else main)
  draw_cells(x)
  graphics::text(x$coords[, 1L], x$coords[, 2L], seq_len(nrow(x$coords)), cex = 0.7)
  invisible(x)
}
