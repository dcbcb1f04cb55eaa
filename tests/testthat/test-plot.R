# Plots: every type writes a non-empty PNG on a headless device.

set.seed(2)
map <- train_map(small$x, grid32, window = 20, passes = 3)
square_map <- train_map(small$x, map_grid(3, 2), window = 20, passes = 3)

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
    list(quote(plot(map, "property", property = 1:3)), "'property' must be a numeric vector with one value per unit \\(6\\)"),
    list(quote(plot(map, "mapping", groups = 1:3)), "'groups' must have one value, not NA, per row of the training data \\(32\\)"),
    list(quote(plot(map, "counts", palette = "red")), "'palette' must be a function")
  )
  pdf(NULL)
  on.exit(dev.off())
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
