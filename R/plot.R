# Plots in base graphics on the grid's own shape: squares or hexagons, one per unit.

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

# An empty plot that holds the grid, with room on the right for a colour key when asked.
open_grid_plot <- function(grid, main, key = FALSE) {
  xlim <- range(grid$coords[, 1L]) + c(-0.6, 0.6)
  if (key) xlim[2L] <- xlim[2L] + 1.6
  ylim <- range(grid$coords[, 2L]) + c(-0.6, 0.6)
  graphics::plot.new()
  graphics::plot.window(xlim, ylim, asp = 1)
  graphics::title(main = main)
}

draw_cells <- function(grid, fill = NA, border = "grey40") {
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
  colours
}

# A plot title as graphics::title() takes it: text, numbers, an expression or a call, or a list of
# a label and its settings.
check_main <- function(main) {
  if (!is.null(main) && !(is.atomic(main) || is.language(main) || is.expression(main) || is.list(main))) {
    argument_error("main", "must be NULL or a title: a character string or an expression")
  }
  main
}

# Colours for per-unit values, and the key drawn to the right of the grid.
value_colours <- function(values, palette, ncolours = 64L) {
  colours <- palette_colours(palette, ncolours)
  finite <- values[is.finite(values)]
  if (!length(finite)) return(list(fill = rep(NA, length(values)), colours = colours, range = c(0, 1)))
  span <- range(finite)
  position <- if (span[2L] > span[1L]) (values - span[1L]) / (span[2L] - span[1L]) else values * 0 + 0.5
  index <- pmin(ncolours, 1L + floor(position * ncolours))
  list(fill = ifelse(is.finite(values), colours[index], NA), colours = colours, range = span)
}

draw_key <- function(grid, scale) {
  left <- max(grid$coords[, 1L]) + 1
  bottom <- min(grid$coords[, 2L]) - 0.5
  top <- max(grid$coords[, 2L]) + 0.5
  n <- length(scale$colours)
  edges <- seq(bottom, top, length.out = n + 1L)
  graphics::rect(left, edges[-(n + 1L)], left + 0.4, edges[-1L], col = scale$colours, border = NA)
  graphics::rect(left, bottom, left + 0.4, top, border = "grey40")
  labels <- pretty(scale$range, n = 4L)
  labels <- labels[labels >= scale$range[1L] & labels <= scale$range[2L]]
  if (scale$range[2L] > scale$range[1L]) {
    at <- bottom + (labels - scale$range[1L]) / diff(scale$range) * (top - bottom)
  } else {
    labels <- scale$range[1L]
    at <- (bottom + top) / 2
  }
  graphics::text(left + 0.5, at, format(labels), adj = 0, cex = 0.7)
}

default_palette <- function(n) grDevices::hcl.colors(n, "viridis")

# One small line plot per unit, scaled into its cell with a common vertical scale.
plot_codes <- function(map, main) {
  grid <- map$grid
  open_grid_plot(grid, main)
  draw_cells(grid)
  codes <- map$codes
  span <- range(codes)
  if (span[2L] == span[1L]) span <- span + c(-1, 1)
  across <- seq(-0.38, 0.38, length.out = ncol(codes))
  height <- if (grid$shape == "hexagonal") 0.3 else 0.38
  for (u in seq_len(nrow(codes))) {
    up <- -height + 2 * height * (codes[u, ] - span[1L]) / (span[2L] - span[1L])
    graphics::lines(grid$coords[u, 1L] + across, grid$coords[u, 2L] + up, col = "navy")
  }
}

plot_values <- function(map, values, main, palette) {
  grid <- map$grid
  scale <- value_colours(values, palette)
  open_grid_plot(grid, main, key = TRUE)
  draw_cells(grid, fill = scale$fill)
  draw_key(grid, scale)
}

plot_changes <- function(map, main) {
  changes <- map$changes
  graphics::matplot(seq_len(nrow(changes)), changes, type = "l", lty = 1, col = c("navy", "darkorange"),
                    xlab = "pass", ylab = "mean distance to winner", main = main)
  if (ncol(changes) > 1L) {
    graphics::legend("topright", legend = colnames(changes), lty = 1, col = c("navy", "darkorange"), bty = "n")
  }
}

# Every row as a point in its winning unit, spread around the centre, coloured by its group.
plot_mapping <- function(map, units, groups, main, palette) {
  grid <- map$grid
  if (is.null(groups)) groups <- factor(rep("rows", length(units)))
  colours <- palette_colours(palette, nlevels(groups))
  open_grid_plot(grid, main)
  draw_cells(grid)
  won <- !is.na(units) & units > 0L
  spread <- if (grid$shape == "hexagonal") 0.25 else 0.3
  # a fixed spread pattern, so a plot does not use or change R's random-number stream
  angle <- seq_along(units) * 2.399963
  reach <- spread * sqrt((seq_along(units) %% 17L + 0.5) / 17)
  x <- grid$coords[units[won], 1L] + reach[won] * cos(angle[won])
  y <- grid$coords[units[won], 2L] + reach[won] * sin(angle[won])
  graphics::points(x, y, pch = 19, cex = 0.6, col = colours[as.integer(groups)[won]])
  graphics::legend("topleft", legend = levels(groups), col = colours, pch = 19, bty = "n",
                   cex = 0.7, inset = c(0, -0.02), xpd = TRUE, horiz = TRUE)
}

plot.kelvara_map <- function(x, type = c("codes", "counts", "changes", "mapping", "property"),
                             data = NULL, groups = NULL, property = NULL, palette = NULL,
                             main = NULL, ...) {
  types <- c("codes", "counts", "changes", "mapping", "property")
  if (!is.character(type) || length(type) < 1L || !(type[1L] %in% types)) {
    argument_error("type", "must be one of %s", paste(sprintf("\"%s\"", types), collapse = ", "))
  }
  type <- type[1L]
  check_map(x, "x")
  if (is.null(palette)) palette <- if (type == "mapping") function(n) grDevices::hcl.colors(n, "Dark 3") else default_palette
  if (!is.function(palette)) argument_error("palette", "must be a function of the number of colours")
  check_main(main)
  units <- if (is.null(data)) x$units else map_patterns(x, check_newdata(data, x, "data"))$unit
  groups <- check_groups(groups, length(units), if (is.null(data)) "the training data" else "'data'")
  ncodes <- nrow(x$codes)
  switch(type,
    codes = plot_codes(x, if (is.null(main)) "Codes" else main),
    counts = plot_values(x, tabulate(units, nbins = ncodes), if (is.null(main)) "Rows per unit" else main, palette),
    changes = plot_changes(x, if (is.null(main)) "Change per pass" else main),
    mapping = plot_mapping(x, units, groups, if (is.null(main)) "Mapping" else main, palette),
    property = {
      if (!is.numeric(property) || length(property) != ncodes) {
        argument_error("property", "must be a numeric vector with one value per unit (%d)", ncodes)
      }
      plot_values(x, as.double(property), if (is.null(main)) "Property" else main, palette)
    })
  invisible(x)
}

plot.kelvara_grid <- function(x, main = NULL, ...) {
  check_grid(x, "x")
  check_main(main)
  open_grid_plot(x, if (is.null(main)) sprintf("%d x %d %s grid", x$xdim, x$ydim, x$shape) else main)
  draw_cells(x)
  graphics::text(x$coords[, 1L], x$coords[, 2L], seq_len(nrow(x$coords)), cex = 0.7)
  invisible(x)
}
