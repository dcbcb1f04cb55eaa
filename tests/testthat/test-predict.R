# predict() on supervised and unsupervised maps, and the forms of Y that train_xyf takes.

set.seed(12)
by_class <- train_xyf(small$x, small$group, grid32, window = 20, passes = 10)
set.seed(12)
plain <- train_map(small$x, grid32, window = 20, passes = 5, phases = 1)
new_rows <- example_patterns(per_group = 2, seed = 30)$x
flipped <- -small$x[1:2, ]                       # similarity below 0 to every code

test_that("a class map gives each row its unit, the unit's class and its Y code as shares", {
  predicted <- predict(by_class, new_rows)
  mapped <- map_patterns(by_class, new_rows)
  expect_s3_class(predicted, "data.frame")
  expect_identical(names(predicted), c("unit", "similarity", "prediction", "prob"))
  expect_identical(predicted$unit, mapped$unit)
  expect_identical(predicted$similarity, mapped$similarity)
  classes <- levels(small$group)[apply(by_class$ycodes, 1, which.max)]
  expect_identical(predicted$prediction, factor(classes[mapped$unit], levels = levels(small$group)))
  expect_identical(colnames(by_class$ycodes), levels(small$group))
  expect_identical(predicted$prob, by_class$ycodes[mapped$unit, ])
  expect_equal(rowSums(predicted$prob), rep(1, nrow(new_rows)))
  # the types give one part each
  expect_identical(predict(by_class, new_rows, type = "response"), predicted$prediction)
  expect_identical(predict(by_class, new_rows, type = "prob"), predicted$prob)
  expect_identical(predict(by_class, new_rows, type = "unit"), predicted$unit)
  expect_true(mean(predict(by_class, small$x)$prediction == small$group) > 0.9)
})

test_that("without newdata the training rows are predicted", {
  expect_identical(predict(by_class), predict(by_class, unname(small$x)))
  expect_identical(predict(by_class, type = "unit"), by_class$units)
  expect_identical(predict(plain, property = small$group), predict(plain, unname(small$x), property = small$group))
})

test_that("a row that no unit resembles gets NA throughout, never unit 0", {
  for (predicted in list(predict(by_class, flipped), predict(plain, flipped, property = small$group),
                         predict(plain, flipped, property = rowSums(small$x)))) {
    expect_identical(predicted$unit, c(NA_integer_, NA_integer_))
    expect_identical(predicted$similarity, c(NA_real_, NA_real_))
    expect_true(all(is.na(predicted$prediction)))
    if (!is.null(predicted$prob)) expect_true(all(is.na(predicted$prob)))
  }
})

test_that("numeric and logical Y predict values of the winning unit's Y code", {
  set.seed(3)
  one <- train_xyf(small$x, rowSums(small$x), grid32, window = 20, passes = 3)
  set.seed(3)
  two <- train_xyf(small$x, cbind(total = rowSums(small$x), top = apply(small$x, 1, max)), grid32,
                   window = 20, passes = 3)
  set.seed(3)
  flags <- train_xyf(small$x, cbind(a = small$group == "A", ab = small$group %in% c("A", "B")),
                     grid32, window = 20, passes = 3)
  codes_of <- function(map) map$ycodes[map_patterns(map, new_rows)$unit, , drop = FALSE]
  cases <- list(
    list(map = one, prediction = codes_of(one)[, 1], prob = NULL),
    list(map = two, prediction = codes_of(two), prob = NULL),
    list(map = flags, prediction = codes_of(flags) > 0.5, prob = codes_of(flags))
  )
  for (case in cases) {
    predicted <- predict(case$map, new_rows)
    expect_identical(predicted$prediction, case$prediction, info = case$map$ytype)
    expect_identical(predicted$prob, case$prob, info = case$map$ytype)
    expect_identical(predict(case$map, new_rows, type = "response"), case$prediction)
  }
  expect_null(dim(predict(one, new_rows)$prediction))          # a plain vector, not n x 1
  expect_error(predict(one, new_rows, type = "prob"), "^'type' \"prob\" gives class shares or probabilities, which a map of numeric Y has not")
})

test_that("without newdata the predictions keep the training rows' names", {
  named <- small$x
  rownames(named) <- sprintf("row%02d", seq_len(nrow(named)))
  set.seed(2)
  map <- quietly(train_xyf(named, small$group, grid32, window = 5, passes = 3))
  expect_identical(rownames(predict(map)), rownames(named))
  expect_identical(names(predict(map, type = "response")), rownames(named))
  expect_identical(names(predict(map, type = "unit")), rownames(named))
  set.seed(2)
  plain_named <- train_map(named, grid32, window = 5, passes = 3)
  expect_identical(rownames(predict(plain_named, property = small$group)), rownames(named))
  expect_identical(predict(plain_named, property = small$group), predict(plain_named, named, property = small$group))
})

test_that("row names of newdata name the predictions", {
  rows <- new_rows[1:3, ]
  rownames(rows) <- c("a", "b", "c")
  expect_identical(rownames(predict(by_class, rows)), c("a", "b", "c"))
  expect_identical(names(predict(by_class, rows, type = "response")), c("a", "b", "c"))
  expect_identical(rownames(predict(by_class, rows, type = "prob")), c("a", "b", "c"))
})

test_that("chunks and a cluster give the serial predictions", {
  expect_identical(predict(by_class, new_rows, chunk_rows = 3), predict(by_class, new_rows))
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  expect_identical(predict(by_class, new_rows, cluster = cluster), predict(by_class, new_rows))
  expect_identical(predict(plain, new_rows, property = small$group, cluster = cluster),
                   predict(plain, new_rows, property = small$group))
})

test_that("an unsupervised map predicts a property from the training rows each unit holds", {
  # three units: unit 1 holds rows 1 and 2, unit 3 row 3, unit 2 none
  codes <- rbind(c(1, 0, 0, 0), c(0, 0, 1, 0), c(0, 0, 0, 1))
  data <- rbind(c(1, 0.1, 0, 0), c(1, 0.3, 0, 0), c(0, 0, 0.1, 1))
  map <- quietly(train_map(data, map_grid(3, 1), window = 1, passes = 1, phases = 1, rate = 0, codes = codes))
  expect_identical(map$units, c(1L, 1L, 3L))
  new <- rbind(c(0, 0, 0.2, 1), c(0, 0, 1, 0), c(1, 0, 0, 0), c(-1, 0, 0, 0))
  cases <- list(
    list(property = c(2, 5, 7), prediction = c(7, NA, 3.5, NA), prob = NULL),
    list(property = cbind(p = c(2, 5, 7), q = c(1, 1, 0)),
         prediction = cbind(p = c(7, NA, 3.5, NA), q = c(0, NA, 1, NA)), prob = NULL),
    list(property = factor(c("x", "y", "y"), levels = c("x", "y", "z")),
         prediction = factor(c("y", NA, "x", NA), levels = c("x", "y", "z")),
         prob = cbind(x = c(0, NA, 0.5, NA), y = c(1, NA, 0.5, NA), z = c(0, NA, 0, NA))),
    list(property = c("b", "a", "a"), prediction = factor(c("a", NA, "a", NA), levels = c("a", "b")),
         prob = cbind(a = c(1, NA, 0.5, NA), b = c(0, NA, 0.5, NA))),
    list(property = c(TRUE, FALSE, TRUE), prediction = factor(c("TRUE", NA, "FALSE", NA)),
         prob = cbind(`FALSE` = c(0, NA, 0.5, NA), `TRUE` = c(1, NA, 0.5, NA)))
  )
  for (case in cases) {
    predicted <- predict(map, new, property = case$property)
    info <- paste(deparse(case$property), collapse = "")
    expect_identical(predicted$unit, c(3L, 2L, 1L, NA), info = info)
    expect_identical(predicted$prediction, case$prediction, info = info)
    expect_identical(predicted$prob, case$prob, info = info)
  }
})

test_that("train_xyf takes Y as a vector, characters, a data frame, and as the matrix or factor they stand for", {
  x <- small$x
  total <- rowSums(x)
  same_run <- function(a, b, info) {
    set.seed(8); first <- train_xyf(x, a, grid32, window = 10, passes = 2)
    set.seed(8); second <- train_xyf(x, b, grid32, window = 10, passes = 2)
    expect_identical(first, second, info = info)
  }
  same_run(total, matrix(total), "numeric vector")
  same_run(as.character(small$group), small$group, "character vector")
  same_run(data.frame(total = total, top = apply(x, 1, max)), cbind(total = total, top = apply(x, 1, max)), "data frame")
  same_run(data.frame(a = small$group == "A"), cbind(a = small$group == "A"), "logical data frame")
  same_run(small$group == "A", cbind(small$group == "A"), "logical vector")
})

test_that("bad prediction arguments are refused, naming them", {
  cases <- list(
    list(quote(predict(by_class, new_rows, type = "probability")), "^'type' must be one of \"all\", \"response\", \"prob\", \"unit\""),
    list(quote(predict(by_class, new_rows, type = c("prob", "unit"))), "^'type' must be one of"),
    list(quote(predict(by_class, new_rows, foo = 1)), "^'foo' is not used by predict\\(\\) for a supervised map"),
    list(quote(predict(by_class, new_rows, property = small$group)), "^'property' is not used by predict\\(\\)"),
    list(quote(predict(by_class, new_rows, "prob", 5, NULL, 2)), "^1 unnamed argument is not used by predict\\(\\)"),
    list(quote(predict(by_class, chunk_rows = 0)), "^'chunk_rows' must be one whole number"),
    list(quote(predict(plain, new_rows)), "^'property' must be given: an unsupervised map predicts a property of its training rows"),
    list(quote(predict(plain, new_rows, property = 1:3)), "^'property' must have one value per training row of the map \\(32\\); it has 3"),
    list(quote(predict(plain, new_rows, property = as.character(small$group)[-1])), "^'property' must have one value per training row of the map \\(32\\); it has 31"),
    list(quote(predict(plain, new_rows, property = rep(TRUE, 5))), "^'property' must have one value per training row of the map \\(32\\); it has 5"),
    list(quote(predict(plain, new_rows, property = cbind(1:31, 1:31))), "^'property' must have one value per training row of the map \\(32\\); it has 31"),
    list(quote(predict(plain, new_rows, property = data.frame(a = 1:30))), "^'property' must have one value per training row of the map \\(32\\); it has 30"),
    list(quote(predict(plain, new_rows, property = replace(small$group, 4, NA))), "^'property' must not hold NA: row\\(s\\) 4"),
    list(quote(predict(plain, new_rows, property = replace(rowSums(small$x), 2, Inf))), "^'property' must hold finite values only: row\\(s\\) 2"),
    list(quote(predict(plain, new_rows, property = list(1))), "^'property' must be the values of the map's training rows"),
    list(quote(predict(plain, new_rows, property = rowSums(small$x), type = "prob")), "^'type' \"prob\" gives class shares or probabilities, which a numeric property has not"),
    list(quote(predict(plain, new_rows, property = small$group, bar = 2, baz = 3)), "^'bar' and 'baz' are not used by predict\\(\\) for an unsupervised map"),
    list(quote(train_xyf(small$x, data.frame(a = 1:32, g = small$group), grid32, window = 3)), "^'y' as a data frame must have numeric columns only \\(or logical ones only\\); column\\(s\\) 'g' are not"),
    list(quote(train_xyf(small$x, data.frame(), grid32, window = 3)), "^'y' as a data frame must have numeric columns only .*; it has no column"),
    list(quote(train_xyf(small$x, replace(as.character(small$group), 3, NA), grid32, window = 3)), "^'y' has NA in row\\(s\\) 3; a supervised map is trained on rows whose Y is known"),
    list(quote(train_xyf(small$x, rowSums(small$x)[-1], grid32, window = 3)), "^'y' must have one row per row of 'x' \\(32\\); it has 31"),
    list(quote(train_xyf(small$x, replace(rowSums(small$x), 5, NaN), grid32, window = 3)), "^'y' has NA in row\\(s\\) 5")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("an unsupervised map gives its per-unit predictions and predicts from given ones", {
  # the three-unit map above: unit 1 holds rows 1 and 2, unit 3 row 3, unit 2 none
  codes <- rbind(c(1, 0, 0, 0), c(0, 0, 1, 0), c(0, 0, 0, 1))
  data <- rbind(c(1, 0.1, 0, 0), c(1, 0.3, 0, 0), c(0, 0, 0.1, 1))
  map <- quietly(train_map(data, map_grid(3, 1), window = 1, passes = 1, phases = 1, rate = 0, codes = codes))
  new <- rbind(c(0, 0, 0.2, 1), c(0, 0, 1, 0), c(1, 0, 0, 0), c(-1, 0, 0, 0))
  cases <- list(
    list(property = c(2, 5, 7), prediction = c(3.5, NA, 7), prob = NULL),
    list(property = cbind(p = c(2, 5, 7), q = c(1, 1, 0)), prediction = cbind(p = c(3.5, NA, 7), q = c(1, NA, 0)), prob = NULL),
    list(property = factor(c("x", "y", "y"), levels = c("x", "y", "z")),
         prediction = factor(c("x", NA, "y"), levels = c("x", "y", "z")),
         prob = cbind(x = c(0.5, NA, 0), y = c(0.5, NA, 1), z = c(0, NA, 0))))
  for (case in cases) {
    info <- paste(deparse(case$property), collapse = "")
    units <- predict(map, property = case$property, type = "units")
    expect_identical(units$unit, 1:3, info = info)
    expect_identical(units$rows, c(2L, 0L, 1L), info = info)
    expect_identical(units$prediction, case$prediction, info = info)
    expect_identical(units$prob, case$prob, info = info)
    # the units' predictions given back predict the same for every row
    from_units <- predict(map, new, unit_property = units$prediction, type = "response")
    expect_identical(from_units, predict(map, new, property = case$property, type = "response"), info = info)
  }
  # a super-group per unit, as cluster_units() gives it, predicts each new row's super-group
  expect_identical(predict(map, new, unit_property = factor(c(2, 1, 1)))$prediction, factor(c(1, 1, 2, NA)))
  expect_identical(predict(map, new, unit_property = c("a", NA, "b"), type = "response"), factor(c("b", NA, "a", NA)))
})

test_that("bad per-unit predictions are refused", {
  cases <- list(
    list(quote(predict(plain, new_rows, unit_property = 1:5)), "^'unit_property' must have one value per unit of the map \\(6\\); it has 5"),
    list(quote(predict(plain, new_rows, unit_property = list(1))), "^'unit_property' must be one prediction per unit"),
    list(quote(predict(plain, new_rows, unit_property = c(Inf, 1:5))), "^'unit_property' must hold finite values or NA"),
    list(quote(predict(plain, new_rows, unit_property = 1:6, property = small$group)), "^'unit_property' and 'property' are two ways"),
    list(quote(predict(plain, new_rows, unit_property = factor(1:6), type = "prob")), "^'type' \"prob\" gives class shares or probabilities, which 'unit_property' has not"),
    list(quote(predict(plain, new_rows, property = small$group, type = "unitss")), "^'type' must be one of \"all\", \"response\", \"prob\", \"unit\", \"units\""))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
