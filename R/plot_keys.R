# The canvas of every map plot and its keys: cells, key strip, colour bars, group keys, palettes.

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

# An empty plot that holds the grid and, right of it, a key strip of key_inches. A grid plot has
# no axes, so grid and strip may take the figure's margins too, all but a tenth of an inch at
# each edge and the top lines that hold the title; the scale (inches per grid unit) is the
# largest at which both fit there, and they are centred in it. The user coordinates are grid
# units, the same in x and y; what is drawn in the margins needs xpd (plot.kelvara_map sets
# it for the plot and puts it back). The returned layout gives the strip's left edge and the
# scale, in grid units.
open_grid_plot <- function(grid, main, key_inches = 0) {
  xlim <- range(grid$coords[, 1L]) + c(-0.6, 0.6)
  ylim <- range(grid$coords[, 2L]) + c(-0.6, 0.6)
  graphics::plot.new()
  region <- graphics::par("pin")
  margins <- graphics::par("mai")           # bottom, left, top, right
  pad <- 0.1
  # the title is centred about 0.42 inches below the figure's top edge
  title_room <- if (is.null(main)) pad else 0.6
  below <- margins[1L] - pad
  beside <- margins[2L] - pad
  room <- c(region[1L] + beside + margins[4L] - pad,
            region[2L] + below + max(0, margins[3L] - title_room))
  key_inches <- min(key_inches, room[1L] / 2)
  scale <- min((room[1L] - key_inches) / diff(xlim), room[2L] / diff(ylim))
  used <- c(diff(xlim) * scale + key_inches, diff(ylim) * scale)
  # inches from the plot region's lower left corner to the grid's
  corner <- c(-beside, -below) + (room - used) / 2
  graphics::plot.window(xlim[1L] + (c(0, region[1L]) - corner[1L]) / scale,
                        ylim[1L] + (c(0, region[2L]) - corner[2L]) / scale, xaxs = "i", yaxs = "i")
  graphics::title(main = main)
  list(key_left = xlim[2L] + 0.1 / scale, key_top = ylim[2L], key_bottom = ylim[1L],
       inch = 1 / scale, scale = scale, key_inches = key_inches)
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

# Colours for per-unit (or per-row) values on a continuous scale. The scale runs over zlim when
# given (values beyond it take the colour of its nearer end, so plots with one zlim compare), else
# over the finite values' range; Inf and -Inf take the colours at the scale's ends, and NA and NaN
# no colour here (their cells the neutral fill).
value_colours <- function(values, palette, zlim = NULL, ncolours = 64L) {
  colours <- palette_colours(palette, ncolours)
  finite <- values[is.finite(values)]
  if (all(is.na(values)) && is.null(zlim)) return(list(fill = rep(NA, length(values)), colours = colours, range = c(0, 1)))
  span <- if (!is.null(zlim)) zlim else if (length(finite)) range(finite) else c(0, 1)
  position <- if (span[2L] > span[1L]) (values - span[1L]) / (span[2L] - span[1L]) else values * 0 + 0.5
  position[values == Inf] <- 1
  position[values == -Inf] <- 0
  position <- pmin(1, pmax(0, position))
  index <- pmax(1L, pmin(ncolours, 1L + floor(position * ncolours)))
  list(fill = ifelse(is.na(values), NA, colours[index]), colours = colours, range = span)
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
  okabe_ito <- unname(grDevices::palette.colors(8L, "Okabe-Ito"))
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
draw_group_key <- function(layout, names, colours, pch, title, top = layout$key_top - 0.1 * layout$inch) {
  inch <- layout$inch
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

# Inches for a key of group names (NULL: a colour bar), in the columns draw_group_key() uses.
key_width <- function(names, title = "groups") {
  title_width <- graphics::strwidth(title, units = "inches", cex = 0.75) + 0.1
  if (is.null(names)) return(min(graphics::par("pin")[1L] / 2, max(1.1, title_width)))
  columns <- ceiling(length(names) / min(length(names), key_rows()))
  name_width <- max(graphics::strwidth(names, units = "inches", cex = 0.7)) + 0.3
  other_width <- max(graphics::strwidth(c("no training row", "grey centre: no training row"), units = "inches", cex = 0.7) + 0.45,
                     title_width)
  min(graphics::par("pin")[1L] / 2, max(columns * name_width + 0.15, other_width))
}

# The codes plot's key strip: a fifth of the device's width, from 1.05 to 1.6 inches, so that on
# a small device the grid keeps most of it.
codes_key_inches <- function() min(1.6, max(1.25, 0.2 * graphics::par("din")[1L]))

# Ticks for an axis of the given width in inches whose labels do not run into each other: the
# finest of pretty()'s choices that leaves a gap between neighbouring labels, else the first tick.
fitting_ticks <- function(reach, width, cex) {
  for (n in c(3L, 2L, 1L)) {
    at <- pretty(reach, n = n)
    at <- at[at >= reach[1L] & at <= reach[2L]]
    if (length(at) < 2L) return(at)
    label_widths <- graphics::strwidth(format(at, trim = TRUE), units = "inches", cex = cex)
    gaps <- diff(at) / diff(reach) * width
    if (all(gaps > (label_widths[-1L] + label_widths[-length(at)]) / 2 + 0.06)) return(at)
  }
  at[1L]
}

# The key of the codes plot: one cell drawn large, its position axis in the units of 'positions'
# (the pattern's own, such as 2-theta or wavelength; by default 1 to npoints) under the title
# axis_title. Returns the y below which the key is free.
draw_codes_key <- function(layout, positions, span, axis_title) {
  inch <- layout$inch
  left <- layout$key_left + 0.35 * inch
  width_inches <- layout$key_inches - 0.5
  width <- width_inches * inch
  top <- layout$key_top - 0.3 * inch
  bottom <- top - 0.85 * width
  graphics::rect(left, bottom, left + width, top, border = "grey40", xpd = TRUE)
  graphics::text(layout$key_left, top + 0.15 * inch, "every cell:", adj = c(0, 0.5), cex = 0.75, xpd = TRUE)
  reach <- range(positions)
  at <- if (reach[2L] > reach[1L]) fitting_ticks(reach, width_inches, 0.65) else reach[1L]
  x <- if (reach[2L] > reach[1L]) left + (at - reach[1L]) / diff(reach) * width else left + width / 2
  graphics::segments(x, bottom, x, bottom - 0.05 * inch, col = "grey40", xpd = TRUE)
  graphics::text(x, bottom - 0.12 * inch, format(at, trim = TRUE), cex = 0.65, xpd = TRUE)
  graphics::text(left + width / 2, bottom - 0.3 * inch, axis_title, cex = 0.7, xpd = TRUE)
  values <- pretty(span, n = 3L)
  values <- values[values >= span[1L] & values <= span[2L]]
  y <- bottom + (values - span[1L]) / diff(span) * (top - bottom)
  graphics::segments(left, y, left - 0.05 * inch, y, col = "grey40", xpd = TRUE)
  graphics::text(left - 0.08 * inch, y, format(values), adj = c(1, 0.5), cex = 0.6, xpd = TRUE)
  bottom - 0.5 * inch
}

# The smallest text size labels are drawn at by default (cex; 0.6 of 12 points, about 7 points):
# labels that would need less are abbreviated or thinned instead.
legible_cex <- 0.6

# Labels in the cells, by default as large as fits the cells (and at most cex 0.8). Where cells
# are too small for labels of legible size, only every k-th unit along x and along y is
# labelled, k as large as the labels need.
draw_unit_labels <- function(grid, labels, fill, cex, scale) {
  if (is.null(labels)) return(invisible())
  if (is.null(cex)) {
    widest <- max(graphics::strwidth(labels, units = "inches", cex = 1), 1e-6)
    fit <- min(0.8, 0.8 * scale / widest, 0.45 * scale / graphics::strheight("M", units = "inches"))
    cex <- max(legible_cex, fit)
    if (fit < legible_cex) {
      step <- ceiling(legible_cex / fit)
      unit <- seq_along(labels) - 1L
      labels[!(unit %% grid$xdim %% step == 0L & unit %/% grid$xdim %% step == 0L)] <- ""
    }
  }
  graphics::text(grid$coords[, 1L], grid$coords[, 2L], labels, col = text_colour(fill), cex = cex)
}

# Row labels at their points in the cells. By default as large as the space between neighbouring
# points of the fullest unit allows, at most cex 0.9; where that is below a legible size, the
# labels are abbreviated to fit at that size (to 4 characters at the least), and the rows of
# units too full even for those are drawn as points. A cex given is used as it is. Returns the
# note for the key, NULL when every label is drawn whole.
draw_row_labels <- function(labels, x, y, colours, units, counts, cex, reach, scale) {
  spacing <- 2 * reach * scale / sqrt(pmax(1L, counts))     # inches between points, per unit
  room <- 0.95 * min(spacing)
  widths <- function(text, size) pmax(graphics::strwidth(text, units = "inches", cex = size), 1e-6)
  if (!is.null(cex)) {
    graphics::text(x, y, labels, col = colours, cex = cex)
    return(NULL)
  }
  fit <- room / max(widths(labels, 1))
  if (fit >= legible_cex) {
    graphics::text(x, y, labels, col = colours, cex = min(0.9, fit))
    return(NULL)
  }
  note <- NULL
  longest <- max(nchar(labels))
  for (length in seq(longest, 4L)) {
    short <- abbreviate(labels, minlength = length, named = FALSE)
    # abbreviate() keeps names apart by keeping some longer; those are cut to the length strictly
    wide <- widths(short, legible_cex) > room
    short[wide] <- abbreviate(labels[wide], minlength = length, named = FALSE, strict = TRUE)
    if (max(widths(short, legible_cex)) <= room || length == 4L) break
  }
  if (length < longest) {
    labels <- short
    note <- label_notes[1L]
  }
  fits <- widths(labels, legible_cex) <= 0.95 * spacing[units]
  # a unit's rows are all labelled or all dots, so a unit does not look as if it held fewer rows
  unit_fits <- tapply(fits, units, all)
  fits <- unname(unit_fits[as.character(units)])
  if (any(fits)) graphics::text(x[fits], y[fits], labels[fits], col = colours[fits], cex = legible_cex)
  if (!all(fits)) {
    graphics::points(x[!fits], y[!fits], pch = 19, cex = 0.5, col = colours[!fits])
    note <- c(note, label_notes[2L])
  }
  note
}

# What the key says of labels abbreviated or left out.
label_notes <- c("labels abbreviated", "dots: units too full to label")

# Lines of small text in the key strip, one per element; returns the y below them.
draw_key_note <- function(layout, y, text) {
  at <- y - (0.12 + 0.17 * (seq_along(text) - 1L)) * layout$inch
  graphics::text(layout$key_left, at, text, adj = c(0, 0.5), cex = 0.65, xpd = TRUE)
  min(at) - 0.2 * layout$inch
}

# Colours of a class per unit: the group colours without their black, which would hide the
# cell's text and points (or the user's palette), paled towards white for a background under
# points and text.
category_colours <- function(classes, palette = NULL, pale = FALSE) {
  if (is.null(palette)) palette <- function(n) group_palette(n + 1L)[-1L]
  colours <- palette_colours(palette, max(1L, nlevels(classes)))
  if (pale) colours <- pale_colours(colours)
  colours
}

pale_colours <- function(colours, keep = 0.4) {
  rgb <- grDevices::col2rgb(colours) / 255
  grDevices::rgb(t(keep * rgb + (1 - keep)))
}

background_fill <- function(background) {
  fill <- category_colours(background, pale = TRUE)[as.integer(background)]
  ifelse(is.na(fill), "white", fill)
}

background_key_width <- function(background, title) {
  if (is.null(background)) 0 else key_width(levels(background), title)
}

# The key of a background: its groups' pale colours as squares, below the plot's own key.
draw_background_key <- function(layout, below, background, title) {
  draw_group_key(layout, levels(background), category_colours(background, pale = TRUE),
                 rep(22L, nlevels(background)), title, top = below - 0.2 * layout$inch)
}

# A class per unit as each cell's colour, with a key of the classes; units without a class (NA)
# in the neutral fill with their own entry. 'pale' pales the colours, for text over them.
plot_categories <- function(map, classes, main, key_title, missing_text, labels, cex, clusters,
                            palette = NULL, pale = FALSE) {
  grid <- map$grid
  colours <- category_colours(classes, palette, pale)
  layout <- open_grid_plot(grid, main, key_inches = key_width(levels(classes), key_title))
  fill <- ifelse(is.na(classes), empty_fill, colours[as.integer(classes)])
  draw_cells(grid, fill = fill)
  draw_unit_labels(grid, labels, fill, cex, layout$scale)
  draw_clusters(grid, clusters)
  below <- draw_group_key(layout, levels(classes), colours[seq_len(nlevels(classes))],
                          rep(22L, nlevels(classes)), key_title)
  if (anyNA(classes)) draw_fill_entry(layout, below - 0.1 * layout$inch, missing_text)
}

draw_clusters <- function(grid, clusters) {
  if (is.null(clusters)) return(invisible())
  edges <- cluster_edges(grid, clusters)
  graphics::segments(edges[, "x0"], edges[, "y0"], edges[, "x1"], edges[, "y1"], lwd = 3, col = "black", lend = 1)
}

