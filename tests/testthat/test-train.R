# train_map and train_xyf: the same runs as direct .C calls, seeds, and argument checks.

# One phase of online training on grid32's six units as a direct WCC_onlineSOM call, from the
# codes given (by row).
online_phase <- function(x, codes, rate, radius, passes, width, weights) {
  quietly(.C("WCC_onlineSOM", as.double(t(x)), codes = codes, as.double(grid32$distances), rate,
             radius, width, weights, data_acors = double(nrow(x)), code_acors = double(6),
             changes = double(passes), nrow(x), ncol(x), 6L, as.integer(passes), PACKAGE = "kelvara"))
}

test_that("a single phase is WCC_onlineSOM on the seeded first codes, bit for bit", {
  x <- small$x
  w <- lag_weights(20)
  set.seed(9)
  map <- train_map(x, grid32, window = 20, passes = 5, rate = c(0.3, 0.02), radius = 2.5, phases = 1)
  set.seed(9)
  start <- x[sample.int(nrow(x), 6), ]   # the rows of x are all distinct
  out <- online_phase(x, as.double(t(start)), c(0.3, 0.02), 2.5, 5, 20L, w)
  expect_identical(map$codes, matrix(out$codes, 6, byrow = TRUE))
  expect_identical(kelvara:::check_map(map)$code_norms, out$code_acors)
  expect_identical(map$changes[, "x"], out$changes)
  expect_identical(map$units, direct_assign(x, map$codes, w)$unit)
  expect_identical(.Random.seed, {
    set.seed(9); sample.int(nrow(x), 6); runif(5 * nrow(x)); .Random.seed
  })
  expect_identical(map$training, data.frame(phase = "single", passes = 5L, rate_first = 0.3,
                                            rate_last = 0.02, radius = 2.5))
})

test_that("two phases are two WCC_onlineSOM calls, the second from the first's codes", {
  x <- small$x
  w <- lag_weights(5)
  set.seed(9)
  map <- train_map(x, grid32, window = 5, passes = c(4, 3), rate = list(c(0.3, 0.02), c(0.1, 0.01)),
                   radius = c(2.5, 0.5), phases = 2)
  set.seed(9)
  codes <- as.double(t(x[sample.int(nrow(x), 6), ]))
  ordering <- online_phase(x, codes, c(0.3, 0.02), 2.5, 4, 5L, w)
  convergence <- online_phase(x, ordering$codes, c(0.1, 0.01), 0.5, 3, 5L, w)
  expect_identical(map$codes, matrix(convergence$codes, 6, byrow = TRUE))
  expect_identical(map$changes[, "x"], c(ordering$changes, convergence$changes))
  expect_identical(kelvara:::check_map(map)$code_norms, convergence$code_acors)
  expect_identical(map$training, data.frame(phase = c("ordering", "convergence"), passes = c(4L, 3L),
                                            rate_first = c(0.3, 0.1), rate_last = c(0.02, 0.01),
                                            radius = c(2.5, 0.5)))
  expect_identical(.Random.seed, {
    set.seed(9); sample.int(nrow(x), 6); runif(7 * nrow(x)); .Random.seed
  })
  # a phase's settings by name; the others are the defaults
  set.seed(9)
  named <- train_map(x, grid32, window = 5, passes = c(convergence = 3, ordering = 4),
                     rate = list(c(0.3, 0.02), convergence = c(0.1, 0.01)), radius = c(2.5, 0.5),
                     phases = 2)
  expect_identical(named, map)
})

test_that("four phases are four WCC_onlineSOM calls, each from the codes before", {
  x <- small$x
  w <- lag_weights(5)
  set.seed(9)
  map <- train_map(x, grid32, window = 5, passes = c(4, 3, sharpening = 2, settling = 3),
                   rate = list(settling = c(0.02, 0.01)))
  set.seed(9)
  codes <- as.double(t(x[sample.int(nrow(x), 6), ]))
  # the default rates and radii of the first three phases: the winner alone in the third
  ordering <- online_phase(x, codes, c(0.05, 0.01), 2, 4, 5L, w)
  convergence <- online_phase(x, ordering$codes, c(0.1, 0.001), 1.05, 3, 5L, w)
  sharpening <- online_phase(x, convergence$codes, c(0.3, 0.001), 0.5, 2, 5L, w)
  settling <- online_phase(x, sharpening$codes, c(0.02, 0.01), 1.05, 3, 5L, w)
  expect_identical(map$codes, matrix(settling$codes, 6, byrow = TRUE))
  expect_identical(map$changes[, "x"], c(ordering$changes, convergence$changes, sharpening$changes,
                                         settling$changes))
  expect_identical(kelvara:::check_map(map)$code_norms, settling$code_acors)
  expect_identical(map$training, data.frame(
    phase = c("ordering", "convergence", "sharpening", "settling"), passes = c(4L, 3L, 2L, 3L),
    rate_first = c(0.05, 0.1, 0.3, 0.02), rate_last = c(0.01, 0.001, 0.001, 0.01),
    radius = c(2, 1.05, 0.5, 1.05)))
  expect_identical(.Random.seed, {
    set.seed(9); sample.int(nrow(x), 6); runif(12 * nrow(x)); .Random.seed
  })
  expect_identical(utils::tail(utils::capture.output(print(map)), 4L),
                   c("    ordering: 4 passes, rate 0.05 to 0.01, radius 2",
                     "    convergence: 3 passes, rate 0.1 to 0.001, radius 1.05",
                     "    sharpening: 2 passes, rate 0.3 to 0.001, radius 0.5",
                     "    settling: 3 passes, rate 0.02 to 0.01, radius 1.05"))
  # phases = 3 stops after the sharpening phase, on the same draws
  set.seed(9)
  three <- train_map(x, grid32, window = 5, passes = c(4, 3, 2), phases = 3)
  expect_identical(three$codes, matrix(sharpening$codes, 6, byrow = TRUE))
  expect_identical(three$training$phase, c("ordering", "convergence", "sharpening"))
})

test_that("the defaults: the radius from the grid, the passes from the rows per unit", {
  x <- small$x                                  # 32 rows
  map <- train_map(x, grid32, window = 5)
  big_grid <- map_grid(9, 6, "hexagonal")
  expect_identical(map$training, data.frame(
    phase = c("ordering", "convergence", "sharpening", "settling"), passes = c(38L, 100L, 38L, 27L),
    rate_first = c(0.05, 0.1, 0.3, 0.0025), rate_last = c(0.01, 0.001, 0.001, 0.001),
    radius = c(2, 1.05, 0.5, 1.05)))
  expect_identical(kelvara:::default_radius(big_grid), 2 * max(big_grid$distances) / 3)
  # a supervised map trains in one phase unless asked for two
  expect_identical(train_xyf(x, small$group, grid32, window = 5)$training,
                   data.frame(phase = "single", passes = 100L, rate_first = 0.05, rate_last = 0.01,
                              radius = 2))
  # ceiling(200 * 54 / 1000), ceiling(700 * 54 / 1000), ceiling(140 * 54 / 1000) passes; at
  # least 5 (10 for convergence and single), at most 100
  cases <- list(list(1000, 54, c(11L, 38L, 11L, 8L, 38L)), list(32, 6, c(38L, 100L, 38L, 27L, 100L)),
                list(1e6, 54, c(5L, 10L, 5L, 5L, 10L)), list(10, 100, c(100L, 100L, 100L, 100L, 100L)))
  for (case in cases) {
    passes <- vapply(c("ordering", "convergence", "sharpening", "settling", "single"), kelvara:::default_passes, 1L,
                     nobj = case[[1]], ncodes = case[[2]])
    expect_identical(unname(passes), case[[3]], info = paste(case[[1]], "rows"))
  }
})

test_that("one seed reproduces a run; the caller's data is left as it was", {
  x <- small$x
  copy <- x + 0
  codes <- x[1:6, ]
  set.seed(1); a <- train_map(x, grid32, window = c(1, 0.5, 0.2), passes = 3)
  set.seed(1); b <- train_map(x, grid32, window = c(1, 0.5, 0.2), passes = 3)
  expect_identical(a, b)
  c1 <- train_map(x, grid32, window = 5, passes = 2, codes = codes)
  expect_identical(x, copy)
  expect_identical(codes, copy[1:6, ])
  expect_false(identical(c1$codes, codes))
})

test_that("a factor Y trains WCCXYF_Tani on indicators behind a zero column", {
  x <- small$x
  group <- small$group
  w <- lag_weights(10)
  set.seed(5)
  map <- train_xyf(x, group, grid32, window = 10, passes = 4, xweight = 0.7, radius = 2, phases = 1)
  set.seed(5)
  y <- cbind(0, outer(as.integer(group), 1:4, "==") + 0)
  rows <- sample.int(nrow(x), 6)
  out <- quietly(.C("WCCXYF_Tani", as.double(t(x)), as.double(t(y)), xcodes = as.double(t(x[rows, ])),
            ycodes = as.double(t(y[rows, ])), as.double(grid32$distances), c(0.05, 0.01), 2,
            0.7, 10L, w, double(nrow(x)), code_acors = double(6), changes = double(8),
            double(6), double(6), nrow(x), ncol(x), 5L, 6L, 4L, PACKAGE = "kelvara"))
  expect_identical(map$codes, matrix(out$xcodes, 6, byrow = TRUE))
  expect_identical(unname(map$ycodes), matrix(out$ycodes, 6, byrow = TRUE)[, -1])
  expect_identical(colnames(map$ycodes), levels(group))
  expect_identical(as.vector(map$changes), out$changes)
})

test_that("a numeric Y trains WCCXYF_Eucl; a logical Y the mismatch distance", {
  x <- small$x
  y <- cbind(height = rowSums(x), width = seq_len(nrow(x)) / 10)
  set.seed(5)
  map <- train_xyf(x, y, grid32, window = 10, passes = 3, phases = 1)
  set.seed(5)
  rows <- sample.int(nrow(x), 6)
  out <- quietly(.C("WCCXYF_Eucl", as.double(t(x)), as.double(t(y)), xcodes = as.double(t(x[rows, ])),
            ycodes = as.double(t(y[rows, ])), as.double(grid32$distances), c(0.05, 0.01),
            2, 0.5, 10L, lag_weights(10), double(nrow(x)), double(6), double(6), double(6),
            double(6), nrow(x), ncol(x), 2L, 6L, 3L, PACKAGE = "kelvara"))
  expect_identical(unname(map$ycodes), matrix(out$ycodes, 6, byrow = TRUE))
  expect_identical(map$ydistance, "euclidean")
  flags <- cbind(a = small$group == "A", b = small$group %in% c("A", "B"))
  logical_map <- train_xyf(x, flags, grid32, window = 10, passes = 2)
  expect_identical(logical_map$ydistance, "mismatch")
  expect_identical(colnames(logical_map$ycodes), c("a", "b"))
})

test_that("the final assignment in chunks of rows is the assignment in one call", {
  x <- example_patterns(per_group = 1500, seed = 2)$x       # 6000 rows: chunks of 5735 rows
  lags <- list(weights = lag_weights(20), width = 20L)
  codes <- x[c(1, 1600, 3100, 4600, 2000, 5000), ]
  code_norms <- direct_norms(codes, lags$weights)
  rows <- kelvara:::rows_for_library(x, lags, "x")
  chunked <- kelvara:::assign_rows(rows$by_row, rows$norms, codes, code_norms, lags)
  whole <- direct_assign(x, codes, lags$weights)
  expect_identical(chunked$unit, whole$unit)
  expect_identical(chunked$similarity, whole$similarity)
})

test_that("a two-phase supervised map: the phases' X and Y traces one after the other", {
  x <- small$x
  y <- cbind(height = rowSums(x))
  set.seed(5)
  map <- train_xyf(x, y, grid32, window = 10, passes = c(2, 3), radius = c(2, 0.5), phases = 2)
  set.seed(5)
  rows <- sample.int(nrow(x), 6)
  phase <- function(xcodes, ycodes, rate, radius, passes) {
    quietly(.C("WCCXYF_Eucl", as.double(t(x)), as.double(t(y)), xcodes = xcodes, ycodes = ycodes,
               as.double(grid32$distances), rate, radius, 0.5, 10L, lag_weights(10),
               double(nrow(x)), double(6), changes = double(2 * passes), double(6), double(6),
               nrow(x), ncol(x), 1L, 6L, as.integer(passes), PACKAGE = "kelvara"))
  }
  # the default rates: 0.05 to 0.01 for ordering, 0.1 to 0.001 for convergence
  ordering <- phase(as.double(t(x[rows, ])), as.double(y[rows, ]), c(0.05, 0.01), 2, 2)
  convergence <- phase(ordering$xcodes, ordering$ycodes, c(0.1, 0.001), 0.5, 3)
  expect_identical(map$codes, matrix(convergence$xcodes, 6, byrow = TRUE))
  expect_identical(unname(map$ycodes[, 1]), convergence$ycodes)
  expect_identical(map$changes, cbind(x = c(ordering$changes[1:2], convergence$changes[1:3]),
                                      y = c(ordering$changes[3:4], convergence$changes[4:6])))
  expect_identical(map$training$phase, c("ordering", "convergence"))
})

test_that("a row that no code resembles stops training with a message naming the data", {
  # the only code has similarity exactly -1 to the only row: no unit can win
  expect_error(train_map(rbind(c(1, 0, 0)), map_grid(1, 1), window = 1, passes = 1,
                         codes = rbind(c(-1, 0, 0))),
               "^'data' has a row that no code is similar to \\(similarity above 0\\) .*No nearest neighbour found\\.\\.\\.")
  # a row and its negation on one unit; one-point patterns of both signs
  expect_error(train_map(rbind(c(1, 2, 3), -c(1, 2, 3)), map_grid(1, 1), window = 1, passes = 3, phases = 1),
               "^'data' has a row that no code is similar to")
  expect_error(train_map(matrix(c(1, 2, -1, 3), 4), map_grid(1, 1), window = 1, passes = 3, phases = 1),
               "^'data' has a row that no code is similar to")
})

test_that("named rates go to the phases they name, one rate or a pair each", {
  x <- small$x
  rates <- function(...) {
    set.seed(2)
    train_map(x, grid32, window = 3, passes = c(2, 2), phases = 2, ...)$training[, c("rate_first", "rate_last")]
  }
  pairs <- function(ordering, convergence) data.frame(rate_first = c(ordering[1], convergence[1]),
                                                      rate_last = c(ordering[2], convergence[2]))
  cases <- list(
    list(c(convergence = 0.5), pairs(c(0.05, 0.01), c(0.5, 0.5))),
    list(c(ordering = 0.1, convergence = 0.02), pairs(c(0.1, 0.1), c(0.02, 0.02))),
    list(c(convergence = 0.02, ordering = 0.1), pairs(c(0.1, 0.1), c(0.02, 0.02))),
    list(c(ordering = 0.1, ordering = 0.05, convergence = 0.02, convergence = 0.01), pairs(c(0.1, 0.05), c(0.02, 0.01))),
    # a list of one pair is the first phase's; the convergence phase keeps its default
    list(list(c(0.1, 0.02)), pairs(c(0.1, 0.02), c(0.1, 0.001))),
    # one number is the first phase's, as one number of 'passes' or 'radius' is
    list(0.2, pairs(c(0.2, 0.2), c(0.1, 0.001)))
  )
  for (case in cases) expect_identical(rates(rate = case[[1]]), case[[2]], info = deparse(case[[1]]))
  set.seed(2)
  xyf <- train_xyf(x, small$group, grid32, window = 3, passes = c(2, 2), phases = 2,
                   rate = c(convergence = 0.5))
  expect_identical(xyf$training$rate_first, c(0.05, 0.5))
  errors <- list(
    list(quote(rates(rate = c(0.1, convergence = 0.02))), "^'rate' as a named vector must name each rate by its phase, \"ordering\" or \"convergence\""),
    list(quote(rates(rate = c(fine = 0.1))), "it names \"fine\""),
    list(quote(rates(rate = c(ordering = 0.1, ordering = 0.2, ordering = 0.3))), "'rate' must be one or two learning rates"),
    list(quote(train_map(x, grid32, window = 3, phases = 1, rate = c(convergence = 0.1))), "'rate' must be one setting, without phase names, when phases = 1"),
    # an unnamed pair could be one phase's pair or one rate per phase: refused with several phases
    list(quote(rates(rate = c(0.1, 0.02))), "^'rate' must be a list when the training has several phases .* e\\.g\\. list\\(c\\(0\\.1, 0\\.02\\)\\) for the ordering phase's first and last rate, or list\\(convergence = "),
    list(quote(train_xyf(x, small$group, grid32, window = 3, phases = 4, rate = c(0.1, 0.02, 0.01))), "^'rate' must be a list .* list\\(settling = ")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("a map of rows of extreme scale keeps what map_patterns gives for them", {
  for (scale in c(1e-160, 2^-531)) {
    set.seed(5)
    map <- train_map(small$x * scale, grid32, window = 5, passes = c(2, 2))
    mapped <- map_patterns(map, small$x * scale)
    expect_identical(unname(map$units), mapped$unit, info = scale)
    expect_identical(unname(map$similarity), mapped$similarity, info = scale)
  }
})

test_that("bad training arguments are refused before the library is called", {
  x <- small$x
  zero_rows <- x
  zero_rows[c(3, 7), ] <- 0
  cases <- list(
    list(quote(train_map(x, grid32)), "argument \"window\" is missing"),
    list(quote(train_map(x, list(), window = 3)), "'grid' must be a map grid made by map_grid\\(\\)"),
    list(quote(train_map(x[, 1:5], grid32, window = 6)), "'window' is 6 lags wide, more than the pattern length 5"),
    list(quote(train_map(zero_rows, grid32, window = 3)), "'data' has row\\(s\\) 3, 7 whose weighted norm is 0 or NaN"),
    list(quote(train_map(x, grid32, window = c(1, 1))), "'window' as lag weights is not positive definite for patterns of 100 points"),
    list(quote(train_map(x[1:4, ], grid32, window = 3)), "'data' has 4 distinct rows, fewer than the 6 units"),
    list(quote(train_map(x, grid32, window = 3, passes = 0)), "'passes' must be one whole number of at least 1"),
    list(quote(train_map(x, grid32, window = 3, passes = 1e8)), "'passes' asks for 100000000 passes, more than the 1000000 allowed"),
    list(quote(train_map(x, grid32, window = 3, rate = 1.5)), "'rate' must be one or two learning rates from 0 to 1"),
    list(quote(train_map(x, grid32, window = 3, rate = list(c(0.1, 0.1, 0.1)))), "'rate' must be one or two"),
    list(quote(train_map(x, grid32, window = 3, radius = -1)), "'radius' must be one finite number of at least 0"),
    list(quote(train_map(x, grid32, window = 3, radius = NA)), "'radius' must be one finite number"),
    list(quote(train_map(x, grid32, window = 3, codes = x[1:5, ])), "'codes' must be a 6 x 100 matrix"),
    list(quote(train_map(x, grid32, window = 3, codes = 0 * x[1:6, ])), "'codes' has row\\(s\\) 1, 2, 3, 4, 5, \\.\\.\\. \\(6 rows\\) whose weighted norm"),
    list(quote(train_map(x, grid32, window = 3, progress = "yes")), "'progress' must be TRUE or FALSE"),
    list(quote(train_map(replace(x, 5, Inf), grid32, window = 3)), "'data' must hold finite values only: row\\(s\\) 5"),
    list(quote(train_xyf(x, small$group[-1], grid32, window = 3)), "'y' as a factor must have one value per row of 'x' \\(32\\)"),
    list(quote(train_xyf(x, replace(small$group, 2, NA), grid32, window = 3)), "'y' has NA in row\\(s\\) 2; a supervised map is trained on rows whose Y is known"),
    list(quote(train_xyf(x, small$group, grid32, window = 3, xweight = 2)), "'xweight' must be one number from 0 to 1"),
    list(quote(train_xyf(x, matrix(1, 31, 1), grid32, window = 3)), "'y' must have one row per row of 'x' \\(32\\); it has 31"),
    list(quote(train_xyf(x, matrix(2, 32, 1), grid32, window = 3, ydistance = "mismatch")), "'y' must hold only 0 and 1"),
    list(quote(train_xyf(x, small$group, grid32, window = 3, ydistance = "euclidean")), "'ydistance' must be \"mismatch\" for a factor"),
    list(quote(train_xyf(x, list(small$group), grid32, window = 3)), "'y' must be a numeric matrix .* a factor or a character vector"),
    list(quote(train_xyf(x, small$group, grid32, window = 3, codes = x[1:6, ])), "'ycodes' must be given together with 'codes'"),
    list(quote(train_xyf(x, small$group, grid32, window = 3, codes = x[1:6, ], ycodes = diag(6))), "'ycodes' must be a 6 x 4 matrix")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the 32-bit limit of one training call is checked from the sizes", {
  expect_error(kelvara:::check_training_size(3e5, 8000, 4, 1, "data"),
               "'data' has 2400000000 values, more than the 2147483647 that one training call can take")
  expect_silent(kelvara:::check_training_size(2e5, 8000, 4, 10, "data"))
})

test_that("progress names each phase and closes it at 100 %, and shows nothing without it", {
  x <- small$x
  cases <- list(
    list(quote(train_map(x, grid32, window = 3, passes = c(5, 5), phases = 2, progress = TRUE)),
         c("ordering phase 1 of 2, 5 passes: 0%....20%....40%....60%....80%....",
           "ordering phase 1 of 2: 100%, done",
           "convergence phase 2 of 2, 5 passes: 0%....20%....40%....60%....80%....",
           "convergence phase 2 of 2: 100%, done")),
    list(quote(train_map(x, grid32, window = 3, passes = c(5, 5, 5, 5), progress = TRUE)),
         c(sprintf(c("%s phase %d of 4, 5 passes: 0%%....20%%....40%%....60%%....80%%....",
                     "%s phase %d of 4: 100%%, done"),
                   rep(c("ordering", "convergence", "sharpening", "settling"), each = 2), rep(1:4, each = 2)))),
    list(quote(train_map(x, grid32, window = 3, passes = 5, phases = 1, progress = TRUE)),
         c("single phase, 5 passes: 0%....20%....40%....60%....80%....", "single phase: 100%, done")),
    list(quote(train_xyf(x, small$group, grid32, window = 3, passes = 5, progress = TRUE)),
         c("single phase, 5 passes: 0%....20%....40%....60%....80%....", "single phase: 100%, done")))
  for (case in cases) {
    expect_identical(utils::capture.output(invisible(eval(case[[1]]))), case[[2]], info = deparse(case[[1]]))
  }
  expect_silent(train_map(x, grid32, window = 3, passes = c(5, 5)))
})

test_that("Y that no map could be read back with is refused before training, naming 'y'", {
  x <- small$x
  with_na_level <- addNA(replace(small$group, 3, NA))
  huge <- rep(c(1e308, -1e308), 16)
  cases <- list(
    list(quote(train_xyf(x, with_na_level, grid32, window = 3)), "^'y' has NA among its levels \\(as addNA\\(\\) makes\\)"),
    list(quote(train_xyf(x, addNA(small$group), grid32, window = 3)), "^'y' has NA among its levels"),
    list(quote(train_xyf(x, huge, grid32, window = 3)), "^'y' must hold values of at most 1.19e\\+153 in size \\(it holds 1e\\+308\\)"),
    list(quote(train_xyf(x, cbind(1, huge / 1e155), grid32, window = 3)), "^'y' must hold values of at most 8.38e\\+152")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  # values up to the bound train
  set.seed(1)
  big <- train_xyf(x, rep(c(1e150, -1e150), 16), grid32, window = 3, passes = 2)
  expect_true(all(is.finite(big$ycodes)))
})
