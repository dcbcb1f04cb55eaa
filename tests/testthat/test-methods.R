# print and summary of maps; names of map$units; shapes of grids by partial names.

set.seed(6)
one_row <- train_map(small$x[1, , drop = FALSE], map_grid(1, 1), window = 5, passes = 1, phases = 1)
named_x <- small$x
rownames(named_x) <- sprintf("s%02d", seq_len(nrow(named_x)))
named_map <- train_map(named_x, grid32, window = 5, passes = 2, phases = 1)
named_xyf <- train_xyf(named_x, small$group, grid32, window = 5, passes = 2)

test_that("print counts rows and passes in words that fit the number", {
  cases <- list(
    list(one_row, c("trained on 1 row, 1 pass:", "    single: 1 pass, rate", "codes of 100 points, window 5")),
    list(named_map, c("trained on 32 rows, 2 passes:", "    single: 2 passes, rate 0.05 to 0.01, radius 2")),
    list(named_xyf, c("Y: 4 classes, mismatch distance, xweight 0.5", "trained on 32 rows, 2 passes:"))
  )
  for (case in cases) {
    printed <- capture.output(print(case[[1]]))
    for (text in case[[2]]) expect_true(any(grepl(text, printed, fixed = TRUE)), info = text)
  }
})

test_that("print shows the passes in all and one line per training phase; a batch phase has no rate", {
  phased <- named_map
  phased$training <- data.frame(phase = c("ordering", "convergence"), passes = c(1L, 1L),
                                rate_first = c(0.1, 0.02), rate_last = c(0.02, 0.01), radius = c(3, 1))
  expect_identical(tail(capture.output(print(phased)), 3L),
                   c("  trained on 32 rows, 2 passes in 2 phases:",
                     "    ordering: 1 pass, rate 0.1 to 0.02, radius 3",
                     "    convergence: 1 pass, rate 0.02 to 0.01, radius 1"))
  phased$training <- data.frame(phase = "batch", passes = 2L, rate_first = NA_real_, rate_last = NA_real_,
                                radius = 2.5)
  expect_identical(tail(capture.output(print(phased)), 2L),
                   c("  trained on 32 rows, 2 passes:", "    batch: 2 passes, radius 2.5"))
})

test_that("print and summary take digits and refuse every other argument by name", {
  expect_output(print(named_map, digits = 1), "rate 0.05 to 0.01, radius 2$")
  expect_output(print(summary(named_map), digits = 2), "mean similarity of training rows to their units: 0\\.[0-9]{1,2}\n")
  cases <- list(
    list(quote(print(named_map, foo = 1)), "'foo' is not used by print\\(\\) of a map"),
    list(quote(print(named_map, digits = 0)), "'digits' must be one whole number from 1 to 15"),
    list(quote(summary(named_map, digits = 3)), "'digits' is not used by summary\\(\\) of a map"),
    list(quote(summary(named_map, 1, 2)), "2 unnamed arguments are not used by summary\\(\\) of a map"),
    list(quote(print(summary(named_map), quote = FALSE)), "'quote' is not used by print\\(\\) of a map summary"),
    list(quote(print(grid32, digits = 3)), "'digits' is not used by print\\(\\) of a grid")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("summary counts the rows per unit of the training data", {
  s <- summary(named_map)
  expect_identical(s$map, kelvara:::check_map(named_map))         # the checked map, kept
  expect_identical(s$counts, tabulate(named_map$units, nbins = 6L))
  expect_identical(s$unmatched, 0L)
  expect_output(print(s), "training rows per unit: min [0-9]+, median [0-9.]+, max [0-9]+; [0-9.]+% of units empty")
})

test_that("map$units and map$similarity keep the data's row names, for both kinds of map", {
  for (m in list(named_map, named_xyf)) {
    expect_identical(names(m$units), rownames(named_x))
    expect_identical(names(m$similarity), rownames(named_x))
    expect_identical(unname(m$units["s07"]), map_patterns(m, named_x["s07", , drop = FALSE])$unit)
  }
  expect_null(names(train_map(small$x, grid32, window = 5, passes = 1, phases = 1)$units))
})

test_that("map_grid takes a shape by an unambiguous start of its name", {
  cases <- list(list("hex", "hexagonal"), list("h", "hexagonal"), list("rect", "rectangular"),
                list("r", "rectangular"), list(c("rectangular", "hexagonal"), "rectangular"))
  for (case in cases) expect_identical(map_grid(5, 4, case[[1]])$shape, case[[2]], info = case[[1]][1])
  expect_identical(map_grid(5, 4, "hex"), map_grid(5, 4, "hexagonal"))
  for (bad in list("", "x", "hexagonal ", c("hex", "rect"), NA_character_)) {
    expect_error(map_grid(5, 4, bad), "'shape' must be \"rectangular\" or \"hexagonal\" \\(or an unambiguous start of one\\)")
  }
})
