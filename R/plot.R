# Plots in base graphics on the grid's own shape: squares or hexagons, one per unit. Keys (colour
# bars, legends, the codes' axes) sit right of the grid in a strip of fixed width in inches, so
# they read the same on a 1 x 1 and a 30 x 20 map; par() is never changed.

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

empty_fill <- "grey85"
cell_border <- "grey55"

# Corners of every unit's cell, as a list of x and y vectors. Hexagons have their points up and
# touch their six neighbours at distance 1; squares are unit squares.
unit_cells <- function(grid) {
  if (grid$shape == "hexagonal") {
    angles <- pi / 6 + (0:5) * pi / 3
    dx <- cos(angles) / sqrt(3)
    dy <- sin(angles) / sqrt(3)
  } else {
    dx <- c(-0.5, 0.5, 0.5, -0.5)
    dy <- c(-0.5, -0.5, 0.5, 0.5)
  }
  lapply(seq_len(nrow(grid$coords)), function(u) {
    list(x = grid$coords[u, 1L] + dx, y = grid$coords[u, 2L] + dy)
  })
}

# Half the height of a cell's inner box, where small line and bar plots go.
inner_height <- function(grid) if (grid$shape == "hexagonal") 0.3 else 0.38

# An empty plot that holds the grid and, right of it, a key strip of key_inches. The scale
# (inches per grid unit) is the largest at which grid and strip fit the plot region; the
# returned layout gives the strip's left edge and the scale, in grid units.
open_grid_plot <- function(grid, main, key_inches = 0) {
  xlim <- range(grid$coords[, 1L]) + c(-0.6, 0.6)
  ylim <- range(grid$coords[, 2L]) + c(-0.6, 0.6)
  graphics::plot.new()
  region <- graphics::par("pin")
  key_inches <- min(key_inches, region[1L] / 2)
  scale <- min((region[1L] - key_inches) / diff(xlim), region[2L] / diff(ylim))
  key_units <- key_inches / scale
  graphics::plot.window(c(xlim[1L], xlim[2L] + key_units), ylim, asp = 1, xaxs = "i", yaxs = "i")
  graphics::title(main = main)
  list(key_left = xlim[2L] + 0.1 / scale, key_top = ylim[2L], key_bottom = ylim[1L],
       inch = 1 / scale, scale = scale)
}

draw_cells <- function(grid, fill = NA, border = cell_border) {
  fill <- rep_len(fill, nrow(grid$coords))
  cells <- unit_cells(grid)
  for (u in seq_along(cells)) {
    graphics::polygon(cells[[u]]$x, cells[[u]]$y, col = fill[u], border = border)
  }
}

# The user's palette is asked before anything is drawn, so a bad one leaves no half-drawn plot.
palette_colours <- function(palette, n) {
  colours <- palette(n)
  if (!(is.character(colours) || is.numeric(colours)) || length(colours) < n) {
    argument_error("palette", "must return n colours (names or numbers) for n; it gave %d for %d",
                   length(colours), n)
  }
  colours[seq_len(n)]
}

# A plot title as graphics::title() takes it: text, numbers, an expression or a call, or a list of
# a label and its settings.
check_main <- function(main) {
  if (!is.null(main) && !(is.atomic(main) || is.language(main) || is.expression(main) || is.list(main))) {
    argument_error("main", "must be NULL or a title: a character string or an expression")
  }
  main
}

# Colours for per-unit (or per-row) values on a continuous scale; values that are not finite get
# no colour here, and their cells the neutral fill.
value_colours <- function(values, palette, ncolours = 64L) {
  colours <- palette_colours(palette, ncolours)
  finite <- values[is.finite(values)]
  if (!length(finite)) return(list(fill = rep(NA, length(values)), colours = colours, range = c(0, 1)))
  span <- range(finite)
  position <- if (span[2L] > span[1L]) (values - span[1L]) / (span[2L] - span[1L]) else values * 0 + 0.5
  index <- pmin(ncolours, 1L + floor(position * ncolours))
  list(fill = ifelse(is.finite(values), colours[index], NA), colours = colours, range = span)
}

# A colour bar in the key strip, with its title above it; returns the y below which the key is free.
draw_colour_bar <- function(layout, scale, title) {
  inch <- layout$inch
  left <- layout$key_left
  top <- layout$key_top - 0.3 * inch
  bottom <- max(layout$key_bottom + 0.6 * inch, top - 2.5 * inch)
  graphics::text(left, top + 0.15 * inch, title, adj = c(0, 0.5), cex = 0.75, xpd = TRUE)
  n <- length(scale$colours)
  edges <- seq(bottom, top, length.out = n + 1L)
  width <- 0.2 * inch
  graphics::rect(left, edges[-(n + 1L)], left + width, edges[-1L], col = scale$colours, border = NA, xpd = TRUE)
  graphics::rect(left, bottom, left + width, top, border = "grey40", xpd = TRUE)
  if (scale$range[2L] > scale$range[1L]) {
    labels <- pretty(scale$range, n = 4L)
    labels <- labels[labels >= scale$range[1L] & labels <= scale$range[2L]]
    at <- bottom + (labels - scale$range[1L]) / diff(scale$range) * (top - bottom)
  } else {
    labels <- scale$range[1L]
    at <- (bottom + top) / 2
  }
  graphics::segments(left + width, at, left + width + 0.05 * inch, at, col = "grey40", xpd = TRUE)
  graphics::text(left + width + 0.08 * inch, at, format(labels), adj = c(0, 0.5), cex = 0.7, xpd = TRUE)
  bottom
}

# A filled box with its text, the key's entry for cells of the neutral fill.
draw_fill_entry <- function(layout, y, text, fill = empty_fill) {
  inch <- layout$inch
  left <- layout$key_left
  graphics::rect(left, y - 0.2 * inch, left + 0.2 * inch, y, col = fill, border = "grey40", xpd = TRUE)
  graphics::text(left + 0.28 * inch, y - 0.1 * inch, text, adj = c(0, 0.5), cex = 0.7, xpd = TRUE)
  y - 0.3 * inch
}

# Text in a cell: black on light fills, white on dark ones.
text_colour <- function(fill) {
  rgb <- grDevices::col2rgb(ifelse(is.na(fill), "white", fill)) / 255
  ifelse(0.2126 * rgb[1L, ] + 0.7152 * rgb[2L, ] + 0.0722 * rgb[3L, ] < 0.45, "white", "black")
}

default_palette <- function(n) grDevices::hcl.colors(n, "viridis")

# Groups are told apart by colour first. Up to 8 groups get the Okabe-Ito colours, chosen to stay
# apart for the common colour-vision deficiencies; their grey is left out, since grey marks empty
# units. Groups 9 to 12 get four dark hues (wine, indigo, dark green, olive) that differ from
# all of those in lightness, which colour-blind readers still see. Past 12 no set of colours
# stays apart for every reader: the hues of hcl's "Dark 3" go round, and plot "mapping" also
# varies the point shape from group 9 on.
group_palette <- function(n) {
  okabe_ito <- c("#000000", "#E69F00", "#56B4E9", "#009E73", "#F0E442", "#0072B2", "#D55E00", "#CC79A7")
  if (n <= 8L) return(okabe_ito[seq_len(n)])
  if (n <= 12L) return(c(okabe_ito, "#882255", "#332288", "#117733", "#999933")[seq_len(n)])
  grDevices::hcl.colors(n, "Dark 3")
}

# Default point shapes: filled circles with a dark rim (so pale colours read on pale cells),
# then other filled shapes for every further eight groups.
group_shapes <- function(n) c(21L, 24L, 22L, 23L, 25L)[(seq_len(n) - 1L) %/% 8L %% 5L + 1L]

# Entries of a group key that fit one above another beside the grid, with room for its title
# and the entry for empty units.
key_rows <- function() max(4L, floor((graphics::par("pin")[2L] - 0.9) / 0.19))

# A key of group colours (and shapes) in the key strip, in as many columns as it needs; returns
# the y below which it is free.
draw_group_key <- function(layout, names, colours, pch, title) {
  inch <- layout$inch
  top <- layout$key_top - 0.1 * inch
  graphics::text(layout$key_left, top, title, adj = c(0, 0.5), cex = 0.75, xpd = TRUE)
  rows <- min(length(names), key_rows())
  entry <- seq_along(names) - 1L
  column_width <- max(graphics::strwidth(names, units = "inches", cex = 0.7)) + 0.3
  y <- top - 0.25 * inch - (entry %% rows) * 0.19 * inch
  x <- layout$key_left + (0.1 + (entry %/% rows) * column_width) * inch
  filled <- pch %in% 21:25
  graphics::points(x, y, pch = pch, col = ifelse(filled, "grey15", colours),
                   bg = ifelse(filled, colours, NA), cex = 1, xpd = TRUE)
  graphics::text(x + 0.15 * inch, y, names, adj = c(0, 0.5), cex = 0.7, xpd = TRUE)
  min(y) - 0.2 * inch
}

# Rows per unit; rows that no unit resembles (NA, or 0 from the library) count nowhere.
unit_counts <- function(units, ncodes) {
  won <- !is.na(units) & units > 0L
  tabulate(units[won], nbins = ncodes)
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

draw_codes_key <- function(layout, npoints, span) {
  inch <- layout$inch
  left <- layout$key_left + 0.35 * inch
  width <- 1.05 * inch
  top <- layout$key_top - 0.3 * inch
  bottom <- top - 0.9 * inch
  graphics::rect(left, bottom, left + width, top, border = "grey40", xpd = TRUE)
  graphics::text(layout$key_left, top + 0.15 * inch, "every cell:", adj = c(0, 0.5), cex = 0.75, xpd = TRUE)
  at <- pretty(c(1, npoints), n = 3L)
  at <- at[at >= 1 & at <= npoints]
  x <- if (npoints > 1L) left + (at - 1) / (npoints - 1) * width else left + width / 2
  graphics::segments(x, bottom, x, bottom - 0.05 * inch, col = "grey40", xpd = TRUE)
  graphics::text(x, bottom - 0.12 * inch, format(at), cex = 0.65, xpd = TRUE)
  graphics::text(left + width / 2, bottom - 0.3 * inch, "position", cex = 0.7, xpd = TRUE)
  values <- pretty(span, n = 3L)
  values <- values[values >= span[1L] & values <= span[2L]]
  y <- bottom + (values - span[1L]) / diff(span) * (top - bottom)
  graphics::segments(left, y, left - 0.05 * inch, y, col = "grey40", xpd = TRUE)
  graphics::text(left - 0.08 * inch, y, format(values), adj = c(1, 0.5), cex = 0.6, xpd = TRUE)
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

# Labels in the cells, by default as large as fits the cells (and at most cex 0.8).
draw_unit_labels <- function(grid, labels, fill, cex, scale) {
  if (is.null(labels)) return(invisible())
  if (is.null(cex)) {
    widest <- max(graphics::strwidth(labels, units = "inches", cex = 1), 1e-6)
    cex <- max(0.2, min(0.8, 0.8 * scale / widest, 0.45 * scale / graphics::strheight("M", units = "inches")))
  }
  graphics::text(grid$coords[, 1L], grid$coords[, 2L], labels, col = text_colour(fill), cex = cex)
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
  won <- !is.na(units) & units > 0L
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

# Inches for a key of group names (NULL: a colour bar), in the columns draw_group_key() uses.
key_width <- function(names, title = "groups") {
  if (is.null(names)) return(1.1)
  columns <- ceiling(length(names) / min(length(names), key_rows()))
  name_width <- max(graphics::strwidth(names, units = "inches", cex = 0.7)) + 0.3
  other_width <- max(graphics::strwidth(c("no training row", "grey centre: no training row"), units = "inches", cex = 0.7) + 0.45,
                     graphics::strwidth(title, units = "inches", cex = 0.75) + 0.1)
  min(graphics::par("pin")[1L] / 2, max(columns * name_width + 0.15, other_width))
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

# Steps of length 1 from unit u to the units it touches, on a torus across the grid's edges
# too (a unit can touch another on two sides when the grid is 2 wide): one row of dx, dy each.
neighbour_steps <- function(grid, u, others) {
  period <- c(grid$xdim, if (grid$shape == "hexagonal") grid$ydim * sqrt(3) / 2 else grid$ydim)
  shifts <- if (grid$toroidal) -1:1 else 0
  steps <- NULL
  for (sx in shifts) for (sy in shifts) {
    dx <- grid$coords[others, 1L] + sx * period[1L] - grid$coords[u, 1L]
    dy <- grid$coords[others, 2L] + sy * period[2L] - grid$coords[u, 2L]
    hit <- abs(sqrt(dx * dx + dy * dy) - 1) < 1e-9
    steps <- rbind(steps, cbind(dx, dy)[hit, , drop = FALSE])
  }
  steps
}

# The edges between touching units of different groups, each on both cells' sides (which on a
# torus are apart for units that meet across the edge of the grid): rows of x0, y0, x1, y1.
cluster_edges <- function(grid, clusters) {
  neighbours <- neighbour_units(grid)
  half <- if (grid$shape == "hexagonal") 0.5 / sqrt(3) else 0.5
  edges <- matrix(numeric(0), 0L, 4L, dimnames = list(NULL, c("x0", "y0", "x1", "y1")))
  for (u in seq_len(nrow(grid$coords))) {
    others <- which(neighbours[u, ] & clusters != clusters[u])
    if (!length(others)) next
    steps <- neighbour_steps(grid, u, others)
    mx <- grid$coords[u, 1L] + steps[, 1L] / 2
    my <- grid$coords[u, 2L] + steps[, 2L] / 2
    edges <- rbind(edges, cbind(x0 = mx - half * steps[, 2L], y0 = my + half * steps[, 1L],
                                x1 = mx + half * steps[, 2L], y1 = my - half * steps[, 1L]))
  }
  rownames(edges) <- NULL
  edges
}

draw_clusters <- function(grid, clusters) {
  if (is.null(clusters)) return(invisible())
  edges <- cluster_edges(grid, clusters)
  graphics::segments(edges[, "x0"], edges[, "y0"], edges[, "x1"], edges[, "y1"], lwd = 3, col = "black", lend = 1)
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
      units <- if (is.null(data)) map$units else map_patterns(map, check_newdata(data, map, "data"))$unit
      counts <- unit_counts(units, ncodes)
      values <- ifelse(counts == 0L, NA_real_, counts)
      plot_values(map, values, title("Rows per unit"), palette, "rows", "empty unit",
                  unit_labels(ifelse(counts == 0L, "", counts)), cex, clusters)
    },
    changes = plot_changes(map, title("Change per pass"), check_col(col, c(1L, ncol(map$changes)), "one colour, or one per trace")),
    mapping = {
      units <- if (is.null(data)) map$units else map_patterns(map, check_newdata(data, map, "data"))$unit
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
      similarity <- neighbour_similarity(map)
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
