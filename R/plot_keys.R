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

# Inches for a key of group names (NULL: a colour bar), in the columns draw_group_key() uses.
key_width <- function(names, title = "groups") {
  if (is.null(names)) return(1.1)
  columns <- ceiling(length(names) / min(length(names), key_rows()))
  name_width <- max(graphics::strwidth(names, units = "inches", cex = 0.7)) + 0.3
  other_width <- max(graphics::strwidth(c("no training row", "grey centre: no training row"), units = "inches", cex = 0.7) + 0.45,
                     graphics::strwidth(title, units = "inches", cex = 0.75) + 0.1)
  min(graphics::par("pin")[1L] / 2, max(columns * name_width + 0.15, other_width))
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

# Labels in the cells, by default as large as fits the cells (and at most cex 0.8).
draw_unit_labels <- function(grid, labels, fill, cex, scale) {
  if (is.null(labels)) return(invisible())
  if (is.null(cex)) {
    widest <- max(graphics::strwidth(labels, units = "inches", cex = 1), 1e-6)
    cex <- max(0.2, min(0.8, 0.8 * scale / widest, 0.45 * scale / graphics::strheight("M", units = "inches")))
  }
  graphics::text(grid$coords[, 1L], grid$coords[, 2L], labels, col = text_colour(fill), cex = cex)
}

draw_clusters <- function(grid, clusters) {
  if (is.null(clusters)) return(invisible())
  edges <- cluster_edges(grid, clusters)
  graphics::segments(edges[, "x0"], edges[, "y0"], edges[, "x1"], edges[, "y1"], lwd = 3, col = "black", lend = 1)
}

