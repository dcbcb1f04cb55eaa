# Plots: every type writes a non-empty PNG on a headless device.

set.seed(2)
map <- train_map(small$x, grid32, window = 20, passes = 3, phases = 1)
square_map <- train_map(small$x, map_grid(3, 2), window = 20, passes = 3, phases = 1)

png_size <- function(draw) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 400, height = 300, type = "cairo")
  draw()
  grDevices::dev.off()
  file.size(file)
}

test_that("every plot type draws on hexagons and squares", {
  for (m in list(map, square_map)) {
    sizes <- c(
      codes = png_size(function() plot(m, "codes")),
      counts = png_size(function() plot(m, "counts")),
      changes = png_size(function() plot(m, "changes")),
      mapping = png_size(function() plot(m, "mapping", groups = small$group)),
      new_rows = png_size(function() plot(m, "mapping", data = small$x[1:5, ], groups = 1:5)),
      property = png_size(function() plot(m, "property", property = 6:1)),
      grid = png_size(function() plot(m$grid)))
    expect_true(all(sizes > 1000), info = paste(names(sizes), sizes, collapse = " "))
  }
})

test_that("plots do not touch the random-number stream", {
  set.seed(3)
  before <- .Random.seed
  png_size(function() plot(map, "mapping", groups = small$group))
  expect_identical(.Random.seed, before)
})

test_that("bad plot arguments are refused", {
  cases <- list(
    list(quote(plot(map, "pie")), "'type' must be one of \"codes\""),
    list(quote(plot(map, "property", property = 1:3)), "'property' must be a vector with one value per unit \\(6\\) or one per training row of the map \\(32\\)"),
    list(quote(plot(map, "mapping", groups = 1:3)), "'groups' must have one value \\(NA for none\\) per row of the training data \\(32\\)"),
    list(quote(plot(map, "counts", palette = "red")), "'palette' must be a function")
  )
  pdf(NULL)
  on.exit(dev.off())
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

# PNG bytes of a plot, to tell whether an argument changed what was drawn.
png_bytes <- function(draw) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 400, height = 300, type = "cairo")
  draw()
  grDevices::dev.off()
  on.exit(unlink(file))
  readBin(file, "raw", file.size(file))
}

set.seed(5)
torus_map <- train_map(small$x, map_grid(4, 2, "hexagonal", toroidal = TRUE), window = 20, passes = 3, phases = 1)
one_map <- train_map(small$x, map_grid(1, 1), window = 20, passes = 2, phases = 1)
# 30 x 20 units from codes given, so 32 rows are enough to train it
big_codes <- small$x[rep_len(seq_len(32), 600), ] * rep(seq(1, 2, length.out = 600), 100)
big_map <- train_map(small$x, map_grid(30, 20, "hexagonal"), window = 20, passes = 1, phases = 1, codes = big_codes)
xyf_factor <- train_xyf(small$x, small$group, grid32, window = 20, passes = 3)
xyf_numeric <- train_xyf(small$x, matrix(as.double(small$group)), map_grid(3, 2), window = 20, passes = 3)
xyf_columns <- train_xyf(small$x, cbind(a = as.double(small$group), b = -1), map_grid(3, 2), window = 20, passes = 3)

test_that("every grid plot type draws on every shape and size, with cluster edges on top", {
  for (m in list(map, square_map, torus_map, one_map, big_map)) {
    ncodes <- nrow(m$codes)
    clusters <- seq_len(ncodes) %% 2L
    types <- list(codes = list(), counts = list(labels = TRUE), changes = list(),
                  mapping = list(groups = small$group), numeric_groups = list(groups = seq_len(32)),
                  property = list(property = m$codes[, 50], labels = TRUE), similarity = list(labels = TRUE))
    for (type in names(types)) {
      args <- c(list(m, if (type == "numeric_groups") "mapping" else type), types[[type]])
      size <- png_size(function() do.call(plot, args))
      expect_gt(size, 1000)
      if (type != "changes") {
        with_edges <- png_bytes(function() do.call(plot, c(args, list(clusters = clusters))))
        if (ncodes > 1L) expect_false(identical(with_edges, png_bytes(function() do.call(plot, args))), info = type)
      }
    }
  }
  # 600 units: cells too small for bars show each unit's class of largest share
  xyf_big <- train_xyf(small$x, small$group, map_grid(30, 20, "hexagonal"), window = 20, passes = 1,
                       codes = big_codes, ycodes = diag(4)[rep_len(1:4, 600), ])
  for (m in list(xyf_factor, xyf_numeric, xyf_columns, xyf_big)) {
    ncodes <- nrow(m$codes)
    expect_gt(png_size(function() plot(m, "ycodes", clusters = seq_len(ncodes) %% 2L)), 1000)
    expect_gt(png_size(function() plot(m, "changes")), 1000)
  }
})

test_that("the arguments users pass change the plot", {
  cases <- list(
    list(quote(plot(map, "codes")), quote(plot(map, "codes", col = "red"))),
    list(quote(plot(map, "codes")), quote(plot(map, "codes", main = "mine"))),
    list(quote(plot(map, "counts")), quote(plot(map, "counts", labels = TRUE))),
    list(quote(plot(map, "counts", labels = TRUE)), quote(plot(map, "counts", labels = TRUE, cex = 2))),
    list(quote(plot(map, "counts")), quote(plot(map, "counts", labels = letters[1:6]))),
    list(quote(plot(map, "counts")), quote(plot(map, "counts", palette = grDevices::heat.colors))),
    list(quote(plot(map, "counts")), quote(plot(map, "counts", data = small$x[1:4, ]))),
    list(quote(plot(map, "changes")), quote(plot(map, "changes", col = "red"))),
    list(quote(plot(map, "mapping")), quote(plot(map, "mapping", col = "red"))),
    list(quote(plot(map, "mapping", groups = small$group)), quote(plot(map, "mapping", groups = small$group, col = 1:4))),
    list(quote(plot(map, "mapping")), quote(plot(map, "mapping", pch = 3))),
    list(quote(plot(map, "mapping")), quote(plot(map, "mapping", cex = 2))),
    list(quote(plot(map, "mapping")), quote(plot(map, "mapping", labels = seq_len(32)))),
    list(quote(plot(map, "mapping")), quote(plot(map, "mapping", labels = TRUE))),
    list(quote(plot(map, "mapping", groups = small$group)), quote(plot(map, "mapping", groups = small$group, palette = grDevices::rainbow))),
    list(quote(plot(map, "mapping", groups = small$group)), quote(plot(map, "mapping", groups = as.integer(small$group)))),
    list(quote(plot(map, "property", property = 1:6)), quote(plot(map, "property", property = 1:6, labels = TRUE))),
    list(quote(plot(map, "similarity")), quote(plot(map, "similarity", palette = grDevices::gray.colors))),
    list(quote(plot(map, "similarity")), quote(plot(map, "similarity", labels = TRUE))),
    list(quote(plot(xyf_factor, "ycodes")), quote(plot(xyf_factor, "ycodes", palette = grDevices::rainbow)))
  )
  for (case in cases) {
    plain <- png_bytes(function() eval(case[[1]]))
    changed <- png_bytes(function() eval(case[[2]]))
    expect_false(identical(plain, changed), info = deparse(case[[2]]))
  }
})

test_that("arguments a plot does not read are refused by name", {
  cases <- list(
    list(quote(plot(map, "codes", lwd = 2)), "'lwd' is not used by plot\\(\\) of a map"),
    list(quote(plot(map$grid, "title", 3)), "1 unnamed argument is not used by plot\\(\\) of a grid"),
    list(quote(plot(map, "codes", foo = 1, bar = 2)), "'foo' and 'bar' are not used by plot\\(\\) of a map"),
    list(quote(plot(map, "counts", groups = small$group)), "'groups' is not used by plot type \"counts\", which takes 'data', 'labels', 'cex', 'palette', 'clusters', 'zlim', 'key' and 'background'"),
    list(quote(plot(map, "codes", groups = small$group, palette = rainbow)), "'groups' and 'palette' are not used by plot type \"codes\""),
    list(quote(plot(map, "changes", clusters = 1:6)), "'clusters' is not used by plot type \"changes\""),
    list(quote(plot(map, "counts", col = "red")), "'col' is not used by plot type \"counts\""),
    list(quote(plot(map, "property", property = 1:6, pch = 2)), "'pch' is not used by plot type \"property\""),
    list(quote(plot(map, "mapping", property = 1:6)), "'property' is not used by plot type \"mapping\""),
    list(quote(plot(map, "counts", labels = small$group)), "'labels' must be TRUE or one label per unit \\(6\\)"),
    list(quote(plot(map, "mapping", labels = 1:6)), "'labels' must be TRUE or one label per row of the training data \\(32\\)"),
    list(quote(plot(map, "mapping", col = "nocolour")), "'col' must be one colour, one per group \\(1\\) or one per row \\(32\\)"),
    list(quote(plot(map, "mapping", groups = small$group, col = 1:3)), "'col' must be one colour, one per group \\(4\\) or one per row \\(32\\)"),
    list(quote(plot(map, "mapping", groups = seq_len(32), col = 1:2)), "'col' must be left out for numeric 'groups'"),
    list(quote(plot(map, "mapping", groups = c(Inf, 1:31))), "'groups' as numbers must be finite"),
    list(quote(plot(map, "mapping", pch = 30)), "'pch' must be one shape, or one per group \\(1\\)"),
    list(quote(plot(map, "mapping", cex = -1)), "'cex' must be one number from 0.01 to 100"),
    list(quote(plot(map, "codes", col = 1:2)), "'col' must be one colour or one per unit \\(6\\)"),
    list(quote(plot(map, "codes", clusters = 1:5)), "'clusters' must be a vector with one group, not NA, per unit \\(6\\)"),
    list(quote(plot(map, "codes", clusters = c(1:5, NA))), "'clusters' must be a vector with one group"),
    list(quote(plot(map, "ycodes")), "'type' \"ycodes\" needs a supervised map, made by train_xyf\\(\\) or by train_batch\\(\\) with 'y'"),
    list(quote(plot(map, "c")), "'type' must be one of \"codes\", \"counts\", .*\"ycodes\" \\(or an unambiguous start of one\\)"),
    list(quote(plot(map$grid, lwd = 2)), "'lwd' is not used by plot\\(\\) of a grid")
  )
  pdf(NULL)
  on.exit(dev.off())
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("plot types can be shortened as match.arg() shortens them", {
  pdf(NULL)
  on.exit(dev.off())
  for (short in c("cod", "cou", "ch", "m", "si")) expect_invisible(plot(map, short))
  expect_identical(png_bytes(function() plot(map, "sim")), png_bytes(function() plot(map, "similarity")))
})

test_that("cluster edges lie between the cells of touching units of different groups", {
  cases <- list(
    list(grid = map_grid(2, 1), clusters = c(1, 2),
         edges = rbind(c(1.5, 1.5, 1.5, 0.5), c(1.5, 0.5, 1.5, 1.5))),
    list(grid = map_grid(3, 1), clusters = c(5, 5, 5), edges = matrix(numeric(0), 0, 4)),
    # across the torus's edge: unit 3 meets unit 1 on its right side, unit 1 on its left
    list(grid = map_grid(3, 1, toroidal = TRUE), clusters = c(1, 1, 2),
         edges = rbind(c(0.5, 0.5, 0.5, 1.5), c(2.5, 1.5, 2.5, 0.5), c(2.5, 0.5, 2.5, 1.5), c(3.5, 1.5, 3.5, 0.5))),
    # a 2-wide torus: the two units touch on both sides
    list(grid = map_grid(2, 1, toroidal = TRUE), clusters = c(1, 2),
         edges = rbind(c(0.5, 0.5, 0.5, 1.5), c(1.5, 1.5, 1.5, 0.5), c(1.5, 0.5, 1.5, 1.5), c(2.5, 1.5, 2.5, 0.5)))
  )
  for (case in cases) {
    edges <- unname(kelvara:::cluster_edges(case$grid, case$clusters))
    ordered <- function(m) m[do.call(order, as.data.frame(round(m, 9))), , drop = FALSE]
    expect_equal(ordered(edges), ordered(case$edges), info = deparse(case$clusters))
  }
  # hexagons: every edge is a side of both hexagons, of length 1 / sqrt(3)
  hex <- map_grid(4, 4, "hexagonal")
  edges <- kelvara:::cluster_edges(hex, rep(1:2, each = 8))
  expect_equal(sqrt((edges[, 3] - edges[, 1])^2 + (edges[, 4] - edges[, 2])^2), rep(1 / sqrt(3), nrow(edges)))
  expect_equal(nrow(edges), 2 * 7)
})

test_that("the change trace marks where each later training phase starts", {
  phased <- map
  phased$training <- data.frame(phase = c("ordering", "convergence"), passes = c(1L, 2L),
                                rate_first = c(0.05, 0.02), rate_last = c(0.02, 0.01), radius = c(2, 1))
  expect_false(identical(png_bytes(function() plot(phased, "changes")), png_bytes(function() plot(map, "changes"))))
  phased$training <- phased$training[1, ]
  phased$training$passes <- 3L
  expect_identical(png_bytes(function() plot(phased, "changes")), png_bytes(function() plot(map, "changes")))
})

test_that("rows no unit resembles count nowhere, whether NA or 0", {
  expect_identical(kelvara:::unit_counts(c(NA, 0L, 1L, 3L, 3L, NA), 3L), c(1L, 0L, 2L))
})

test_that("the group colours stay distinct for 12 groups and leave out the grey of empty units", {
  for (n in c(1L, 8L, 12L, 20L)) {
    colours <- kelvara:::group_palette(n)
    expect_length(colours, n)
    expect_false(anyDuplicated(colours) > 0L)
    expect_false(any(toupper(colours) %in% toupper(c(kelvara:::empty_fill, "#999999", "#BBBBBB"))))
  }
  expect_identical(kelvara:::group_palette(8)[2:8], unname(grDevices::palette.colors(9, "Okabe-Ito"))[2:8])
})

test_that("labels = TRUE writes the rows' names, kept from the training data", {
  named <- small$x
  rownames(named) <- sprintf("row %d", seq_len(32))
  set.seed(2)
  named_map <- train_map(named, grid32, window = 20, passes = 3, phases = 1)
  by_name <- png_bytes(function() plot(named_map, "mapping", labels = TRUE))
  expect_identical(by_name, png_bytes(function() plot(named_map, "mapping", labels = rownames(named))))
  expect_identical(png_bytes(function() plot(map, "mapping", labels = TRUE)),
                   png_bytes(function() plot(map, "mapping", labels = 1:32)))
  expect_identical(png_bytes(function() plot(named_map, "mapping", data = named[1:5, ], labels = TRUE)),
                   png_bytes(function() plot(named_map, "mapping", data = named[1:5, ], labels = rownames(named)[1:5])))
})

test_that("keys are titled from what is drawn", {
  height <- map$codes[, 30]
  supervised <- quietly(train_xyf(small$x, small$group, grid32, window = 20, passes = 3))
  cases <- list(
    list(function() plot(map, "property", property = height), "height"),
    list(function() plot(map, "property", property = height, key = "peak height"), "peak height"),
    list(function() plot(map, "mapping", groups = small$group), "small$group"),
    list(function() plot(map, "counts"), "rows"),
    list(function() plot(map, "quality"), "mean similarity of rows"),
    list(function() plot(supervised, "ycodes"), "Y codes: class shares"),
    list(function() plot(map, "codes", positions = seq(5, 55, length.out = 100)), "position"))
  for (case in cases) expect_true(case[[2]] %in% drawn_texts(case[[1]]), info = case[[2]])
  two_theta <- seq(5, 55, length.out = 100)
  expect_true("two_theta" %in% drawn_texts(function() plot(map, "codes", positions = two_theta)))
})

test_that("rows without a group, one colour per row and a common colour range are drawn", {
  grouped <- replace(small$group, c(2, 9), NA)
  expect_true("no group (NA)" %in% drawn_texts(function() plot(map, "mapping", groups = grouped)))
  numbers <- replace(as.double(seq_len(32)), 4, NA)
  expect_true("no group (NA)" %in% drawn_texts(function() plot(map, "mapping", groups = numbers)))
  # one colour per row without groups: the key lists the colours
  texts <- drawn_texts(function() plot(map, "mapping", col = as.integer(small$group)))
  expect_true(all(c("colour (col)", "1", "4") %in% texts))
  expect_gt(png_size(function() plot(map, "mapping", groups = small$group, col = as.integer(small$group) + 1)), 1000)
  # zlim fixes the scale: values beyond it take the colours of its ends
  scale <- kelvara:::value_colours(c(-1, 0, 0.5, 1, 2), kelvara:::default_palette, c(0, 1))
  expect_identical(scale$range, c(0, 1))
  expect_identical(scale$fill[1:2], rep(scale$colours[1], 2))
  expect_identical(scale$fill[4:5], rep(scale$colours[64], 2))
  for (type in c("counts", "similarity", "quality")) {
    expect_gt(png_size(function() plot(map, type, zlim = c(0, 50))), 1000)
  }
})

test_that("the quality plot shows each unit's mean similarity to its rows", {
  q <- map_quality(map, small$x)
  expect_identical(kelvara:::unit_means(map$similarity, map$units, nrow(map$codes)), q$units$mean_similarity)
  expect_gt(png_size(function() plot(map, "quality", data = small$x[1:10, ])), 1000)
})

test_that("bad zlim, key and positions are refused", {
  cases <- list(
    list(quote(plot(map, "counts", zlim = 1)), "'zlim' must be two finite numbers, the lower end of the colour scale first"),
    list(quote(plot(map, "counts", zlim = c(2, 1))), "'zlim' must be two finite numbers"),
    list(quote(plot(map, "codes", zlim = c(0, 1))), "'zlim' is not used by plot type \"codes\""),
    list(quote(plot(map, "counts", key = c("a", "b"))), "'key' must be one string"),
    list(quote(plot(map, "codes", positions = 1:3)), "'positions' must be 100 finite numbers, one per value of a code, rising or falling throughout"),
    list(quote(plot(map, "codes", positions = c(1:50, 50:1))), "'positions' must be 100 finite numbers"),
    list(quote(plot(map, "mapping", groups = replace(as.double(1:32), 1, Inf))), "'groups' as numbers must be finite \\(NA for a row without a group\\)"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("an infinite property is a value at the scale's end, NA and NaN no value", {
  scale <- kelvara:::value_colours(c(Inf, 1:4, -Inf, NA, NaN), kelvara:::default_palette)
  expect_identical(scale$fill[1:6], scale$colours[c(64, 1, 22, 43, 64, 1)])
  expect_identical(scale$fill[7:8], c(NA_character_, NA_character_))
  expect_identical(scale$range, c(1, 4))
  only_infinite <- kelvara:::value_colours(c(Inf, -Inf), kelvara:::default_palette)
  expect_identical(only_infinite$fill, only_infinite$colours[c(64, 1)])
  expect_true(png_size(function() plot(map, "property", property = c(Inf, 1:5))) > 1000)
})

test_that("a change trace with no finite value draws empty axes", {
  blank <- map
  blank$changes[] <- NaN
  expect_true(png_size(function() plot(blank, "changes")) > 1000)
})

# Draws on a PNG device of the given size while graphics' function 'what' runs 'tracer' first.
drawn_while_traced <- function(what, tracer, draw, width, height) {
  suppressMessages(trace(what, tracer, print = FALSE, where = asNamespace("graphics")))
  on.exit(suppressMessages(untrace(what, where = asNamespace("graphics"))))
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = width, height = height, type = "cairo")
  on.exit(unlink(file), add = TRUE)
  draw()
  grDevices::dev.off()
  invisible()
}

# The vertices of every polygon a plot draws that the device would clip away: outside the plot
# region without xpd, or outside the device.
clipped_vertices <- function(draw, width = 600, height = 400) {
  sink <- new.env()
  sink$clipped <- 0L
  count <- bquote({
    ndc_x <- graphics::grconvertX(x, "user", "ndc")
    ndc_y <- graphics::grconvertY(y, "user", "ndc")
    usr <- graphics::par("usr")
    outside <- ndc_x < 0 | ndc_x > 1 | ndc_y < 0 | ndc_y > 1
    if (isFALSE(graphics::par("xpd"))) outside <- outside | x < usr[1] | x > usr[2] | y < usr[3] | y > usr[4]
    assign("clipped", get("clipped", envir = .(sink)) + sum(outside, na.rm = TRUE), envir = .(sink))
  })
  drawn_while_traced("polygon", count, draw, width, height)
  sink$clipped
}

test_that("grids and maps are drawn whole, none of their cells clipped, at every device size", {
  hex <- map_grid(7, 5, "hexagonal")
  for (size in list(c(600, 400), c(400, 300), c(300, 600), c(1000, 700))) {
    info <- paste(size, collapse = " x ")
    expect_identical(clipped_vertices(function() plot(hex), size[1], size[2]), 0L, info = info)
    expect_identical(clipped_vertices(function() plot(map_grid(4, 3)), size[1], size[2]), 0L, info = info)
    expect_identical(clipped_vertices(function() plot(map, "counts"), size[1], size[2]), 0L, info = info)
  }
})

spectra <- nir_like(n = 30)
set.seed(1)
nir_map <- train_map(spectra$x, map_grid(5, 4, "hexagonal"), window = 5, passes = 4, phases = 1)
maldi <- maldi_like()
set.seed(1)
maldi_map <- train_batch(maldi$x, map_grid(4, 3, "hexagonal"), window = 5, init = "linear")

# The text sizes (cex) of the texts a plot writes, by text.
drawn_sizes <- function(draw, width = 400, height = 300) {
  sink <- new.env()
  sink$sizes <- list()
  keep <- bquote(assign("sizes", c(get("sizes", envir = .(sink)), list(list(text = as.character(labels), cex = cex))),
                        envir = .(sink)))
  drawn_while_traced("text.default", keep, draw, width, height)
  sink$sizes
}

test_that("row and unit labels keep a legible size, abbreviated or thinned where they do not fit", {
  legible <- kelvara:::legible_cex
  for (size in list(c(400, 300), c(600, 400), c(1000, 700))) {
    texts <- drawn_sizes(function() plot(maldi_map, "mapping", labels = TRUE), size[1], size[2])
    labels <- Filter(function(t) any(t$text %in% rownames(maldi$x)) || length(t$text) > 1L, texts)
    expect_true(length(labels) > 0L || size[1] < 600, info = paste(size, collapse = "x"))
    for (t in labels) expect_gte(min(t$cex), legible)
    # every label drawn is a row's name or its abbreviation, and no "groups" key of one entry
    words <- unlist(lapply(texts, `[[`, "text"))
    expect_false(any(c("groups", "rows") %in% words), info = paste(size, collapse = "x"))
  }
  # a 30 x 20 map's counts at 400 x 300: fewer labels, none below the legible size
  texts <- drawn_sizes(function() plot(big_map, "counts", labels = TRUE))
  cell_texts <- Filter(function(t) length(t$text) == 600L, texts)[[1]]
  expect_gte(cell_texts$cex, legible)
  expect_lt(sum(nzchar(cell_texts$text)), 600L)
  # labels with groups keep their key
  expect_true("maldi$group" %in% drawn_texts(function() plot(maldi_map, "mapping", labels = TRUE, groups = maldi$group)))
})

test_that("the codes key's position ticks do not run into each other and the key leaves the grid room", {
  grDevices::pdf(NULL, width = 5.5, height = 4)
  on.exit(grDevices::dev.off())
  graphics::plot.new()
  cases <- list(list(reach = c(1100, 2500), width = 0.75), list(reach = c(2000, 20000), width = 0.75),
                list(reach = c(5, 55), width = 1.1), list(reach = c(1, 100), width = 0.3),
                list(reach = c(400.5, 2499.5), width = 1.1))
  for (case in cases) {
    at <- kelvara:::fitting_ticks(case$reach, case$width, 0.65)
    info <- paste(case$reach, collapse = " to ")
    expect_gte(length(at), 1L)
    expect_true(all(at >= case$reach[1] & at <= case$reach[2]), info = info)
    if (length(at) > 1L) {
      widths <- graphics::strwidth(format(at, trim = TRUE), units = "inches", cex = 0.65)
      gaps <- diff(at) / diff(case$reach) * case$width
      expect_true(all(gaps > (widths[-1] + widths[-length(at)]) / 2), info = info)
    }
  }
  # a fifth of a small device's width, not a third
  expect_lte(kelvara:::codes_key_inches(), 0.25 * 5.5)
  expect_gt(png_size(function() plot(nir_map, "codes", positions = as.double(colnames(spectra$x)))), 1000)
})

test_that("the key of one colour per row lists the colours sorted, not in the order of the rows", {
  cases <- list(list(col = rep_len(c(3L, 1L, 2L), 32), key = c("1", "2", "3")),
                list(col = rep_len(c("red", "blue", "darkgreen"), 32), key = c("blue", "darkgreen", "red")))
  for (case in cases) {
    texts <- drawn_texts(function() plot(map, "mapping", col = case$col))
    expect_identical(texts[texts %in% case$key], case$key, info = case$key[1])
  }
})

# The first curve plot "changes" draws (scaled back by its axis's power of ten), caught where
# graphics::plot.xy draws it.
plotted_trace <- function(m) {
  sink <- new.env()
  keep <- bquote(if (is.null(get0("y", envir = .(sink)))) assign("y", xy$y, envir = .(sink)))
  suppressMessages(trace("plot.xy", keep, print = FALSE, where = asNamespace("graphics")))
  on.exit(suppressMessages(untrace("plot.xy", where = asNamespace("graphics"))))
  png_size(function() plot(m, "changes"))
  sink$y * 10^kelvara:::trace_power(m$changes[, 1] * sqrt(length(m$units)))
}

test_that("the change trace does not depend on the number of rows: the same rows four times draw the same", {
  first <- small$x[c(1, 9, 17, 25, 5, 13), ]
  once <- train_batch(small$x, grid32, window = 20, passes = 4, codes = first)
  four <- train_batch(small$x[rep(seq_len(32), 4), ], grid32, window = 20, passes = 4, codes = first)
  expect_equal(four$codes, once$codes, tolerance = 1e-12)
  expect_equal(four$changes, once$changes / 2, tolerance = 1e-12)
  expect_equal(plotted_trace(four), plotted_trace(once), tolerance = 1e-12)
  expect_equal(plotted_trace(map), map$changes[, 1] * sqrt(32), tolerance = 1e-14)
})

test_that("the property plot takes classes, and one value per row summarised as predict() does", {
  groups <- cluster_units(map, 2)
  summarised <- predict(map, property = small$group, type = "units")$prediction
  means <- predict(map, property = rowSums(small$x), type = "units")$prediction
  cases <- list(
    list(quote(plot(map, "property", property = small$group, key = "p")), quote(plot(map, "property", property = summarised, key = "p"))),
    list(quote(plot(map, "property", property = rowSums(small$x), key = "p")), quote(plot(map, "property", property = means, key = "p"))),
    list(quote(plot(map, "property", property = factor(groups), key = "p")), quote(plot(map, "property", property = as.character(groups), key = "p"))))
  for (case in cases) {
    expect_identical(png_bytes(function() eval(case[[1]])), png_bytes(function() eval(case[[2]])), info = deparse(case[[1]]))
  }
  texts <- drawn_texts(function() plot(map, "property", property = factor(groups, labels = c("left", "right"))))
  expect_true(all(c("left", "right") %in% texts))
  texts <- drawn_texts(function() plot(map, "property", property = small$group))
  expect_true(all(c("small$group", levels(small$group)[summarised[!is.na(summarised)]]) %in% texts))
  expect_false(identical(png_bytes(function() plot(map, "property", property = factor(groups))),
                         png_bytes(function() plot(map, "property", property = as.double(groups)))))
})

test_that("a background colour per unit on \"mapping\" and \"counts\", with a key of its own", {
  groups <- cluster_units(map, 2)
  cases <- list(list(quote(plot(map, "mapping", groups = small$group)), quote(plot(map, "mapping", groups = small$group, background = groups))),
                list(quote(plot(map, "counts")), quote(plot(map, "counts", background = groups))),
                list(quote(plot(map, "mapping", background = groups)), quote(plot(map, "mapping", background = replace(groups, 1, NA)))))
  for (case in cases) {
    expect_false(identical(png_bytes(function() eval(case[[1]])), png_bytes(function() eval(case[[2]]))), info = deparse(case[[2]]))
  }
  for (type in c("mapping", "counts")) expect_true("groups" %in% drawn_texts(function() plot(map, type, background = groups)), info = type)
  # the counts are written in the cells, empty units' 0 too
  counts <- kelvara:::unit_counts(map$units, 6)
  expect_true(all(as.character(counts) %in% drawn_texts(function() plot(map, "counts", background = groups))))
  bad <- list(
    list(quote(plot(map, "mapping", background = 1:5)), "'background' must be a vector with one group per unit \\(6\\), NA for none"),
    list(quote(plot(map, "counts", background = list(1:6))), "'background' must be a vector with one group per unit"),
    list(quote(plot(map, "counts", background = groups, zlim = c(0, 1))), "'zlim' is not used with 'background'"),
    list(quote(plot(map, "similarity", background = groups)), "'background' is not used by plot type \"similarity\""))
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("a batch map's change plot draws its similarity trace beside it, inside the figure a layout gives it", {
  batch <- train_batch(small$x, grid32, 20, passes = 3, codes = small$x[c(1, 9, 17, 25, 5, 13), ])
  without <- batch
  without$pass_similarity <- NULL
  expect_false(identical(png_bytes(function() plot(batch, "changes")), png_bytes(function() plot(without, "changes"))))
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 800, height = 600, type = "cairo")
  on.exit(unlink(file))
  old <- graphics::par(mfrow = c(2, 2))
  plot(1:3)
  plt <- graphics::par("plt")
  plot(batch, "changes")
  after <- graphics::par(c("mfg", "plt"))
  plot(1:3)
  next_figure <- graphics::par("mfg")
  grDevices::dev.off()
  expect_identical(after$mfg[1:2], c(1L, 2L))
  expect_identical(after$plt, plt)
  expect_identical(next_figure[1:2], c(2L, 1L))
})
