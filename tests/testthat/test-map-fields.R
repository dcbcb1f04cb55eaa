# The one rule for a map's fields: what can be derived (code norms, window width, a grid's
# coordinates and unit distances) is derived or checked against its derivation; the rest is
# checked against the other fields. Edited maps that are consistent work; others are refused.

set.seed(21)
unsupervised <- train_map(small$x, grid32, window = 20, passes = 3, phases = 1)
set.seed(21)
supervised <- train_xyf(small$x, small$group, grid32, window = 20, passes = 3)
x <- small$x
mapped <- map_patterns(unsupervised, x)

edit <- function(object, ...) {
  fields <- list(...)
  for (name in names(fields)) object[name] <- list(fields[[name]])
  object
}
edit_grid <- function(map, ...) edit(map, grid = edit(map$grid, ...))
refused <- function(name, fault) {
  sprintf("^'%s' is not a whole map \\(as train_map\\(\\), train_xyf\\(\\) or train_batch\\(\\) make it\\): its %s", name, fault)
}

test_that("maps hold no code norms or width; stored ones (old maps) are ignored", {
  expect_null(unsupervised$code_norms)
  expect_null(unsupervised$width)
  norms <- wcc_norms(unsupervised$codes, unsupervised$weights)
  stale <- list(all_nan = rep(NaN, 6), negative = -norms, zero = 0 * norms,
                one_scaled = replace(norms, 2, norms[2] * 1000), wrong_length = 1, text = "a")
  for (name in names(stale)) {
    old <- edit(unsupervised, code_norms = stale[[name]], width = 1e6)
    expect_identical(map_patterns(old, x), mapped, info = name)
    expect_identical(map_quality(old, x), map_quality(unsupervised, x), info = name)
    expect_identical(kelvara:::check_map(old)$code_norms, norms, info = name)
  }
})

set.seed(21)
binary_map <- quietly(train_xyf(small$x, small$group == "A", grid32, window = 20, passes = 3))

test_that("a table of damaged maps: each is refused with a message naming the field", {
  d <- unsupervised$grid$distances
  asymmetric <- d
  asymmetric[1, 2] <- 2
  swapped <- edit_grid(unsupervised, xdim = 2L, ydim = 3L)
  batch_map <- train_batch(x, unsupervised$grid, 20, passes = 2, codes = unsupervised$codes)
  cases <- list(
    list(edit(unsupervised, weights = c(1, 2)), refused("map", "'weights' as lag weights is not positive definite for patterns of 100 points")),
    list(edit(unsupervised, weights = c(1, -3, -3)), refused("map", "'weights' as lag weights is not positive definite")),
    list(edit(unsupervised, weights = c(1, 0.9, 0.9, 0.9)), refused("map", "'weights' as lag weights is not positive definite")),
    list(edit_grid(unsupervised, distances = 0 * d), refused("map", "grid's 'distances' must be the unit distances of its xdim, ydim, shape and toroidal, as map_grid\\(\\) computes them; unit 1's differ")),
    list(edit_grid(unsupervised, distances = asymmetric), refused("map", "grid's 'distances' must be the unit distances .*; unit 2's differ")),
    list(edit_grid(unsupervised, distances = d * (1 + 2^-40)), refused("map", "grid's 'distances' must be the unit distances")),
    list(edit_grid(unsupervised, coords = unsupervised$grid$coords * (1 + 2^-40)), refused("map", "grid's 'coords' must be the unit positions of a 3 x 2 hexagonal grid")),
    list(edit_grid(unsupervised, toroidal = TRUE), refused("map", "grid's 'distances' must be the unit distances")),
    list(swapped, refused("map", "grid's 'coords' must be the unit positions of a 2 x 3 hexagonal grid")),
    list(edit_grid(unsupervised, shape = "rectangular"), refused("map", "grid's 'coords' must be the unit positions of a 3 x 2 rectangular grid")),
    list(edit_grid(unsupervised, xdim = 1e5, ydim = 1), refused("map", "grid's 'xdim' must be a whole number from 1 to 10000")),
    list(edit_grid(unsupervised, toroidal = TRUE, ydim = 3L, xdim = 2L), refused("map", "grid's 'ydim' must be even in a toroidal hexagonal grid")),
    list(edit(unsupervised, codes = replace(unsupervised$codes, 2, 0) * c(1, 0, 1, 1, 1, 1)), refused("map", "'codes' have row\\(s\\) 2 whose weighted norm is 0 or infinite")),
    list(edit(unsupervised, codes = unsupervised$codes * 1e300), refused("map", "'codes' have row\\(s\\) 1, 2, 3, 4, 5, \\.\\.\\. \\(6 rows\\) whose weighted norm is 0 or infinite")),
    list(edit(unsupervised, units = replace(unsupervised$units, 1, 7L)), refused("map", "'units' must be unit numbers from 1 to 6 \\(NA for none\\)")),
    list(edit(unsupervised, similarity = replace(unsupervised$similarity, 3, NA)), refused("map", "'similarity' must hold each training row's similarity")),
    list(edit(unsupervised, similarity = replace(unsupervised$similarity, 3, 1.5)), refused("map", "'similarity' must hold")),
    list(edit(batch_map, pass_similarity = batch_map$pass_similarity[-1]), refused("map", "'pass_similarity' must be 2 numbers from -1 to 1 \\(NA for none\\), one per pass")),
    list(edit(batch_map, pass_similarity = replace(batch_map$pass_similarity, 2, 1.5)), refused("map", "'pass_similarity' must be 2 numbers")),
    list(edit(supervised, ylevels = rev(supervised$ylevels)), refused("map", "'ylevels' must be the column names of 'ycodes', in their order")),
    list(edit(supervised, ylevels = supervised$ylevels[c(1, 1, 3, 4)]), refused("map", "'ylevels' must be distinct class names; \"A\" is there twice")),
    list(edit(supervised, ytype = "logical"), refused("map", "'ylevels' must be NULL for Y of type \"logical\": class names belong to a map of type \"factor\"")),
    list(edit(supervised, ytype = "binary"), refused("map", "'ylevels' must be NULL for Y of type \"binary\"")),
    list(edit(supervised, ydistance = "euclidean"), refused("map", "'ydistance' must be \"mismatch\" for Y of type \"factor\"")),
    list(edit(supervised, xweight = 2), refused("map", "'xweight' must be one number from 0 to 1")),
    list(edit(supervised, ycodes = supervised$ycodes * 2), refused("map", "'ycodes' must be shares from 0 to 1 \\(within 1e-08\\); row\\(s\\) 1")),
    list(edit(supervised, ycodes = supervised$ycodes * 0.5), refused("map", "'ycodes' must hold class shares adding up to 1 in each row \\(within 1e-08\\); row\\(s\\) 1, 2, 3, 4, 5, \\.\\.\\. \\(6 rows\\) add up to 0.5")),
    list(edit(supervised, ycodes = replace(supervised$ycodes, TRUE, 0)), refused("map", "'ycodes' must hold class shares adding up to 1 .* add up to 0$")),
    list(edit(supervised, ycodes = replace(supervised$ycodes, 1, -0.1)), refused("map", "'ycodes' must be shares from 0 to 1")),
    list(edit(binary_map, ycodes = binary_map$ycodes + 1), refused("map", "'ycodes' must be shares from 0 to 1"))
  )
  for (case in cases) {
    expect_error(map_patterns(case[[1]], x), case[[2]], info = case[[2]])
  }
  # the same fields are read by every function that takes a map
  bad <- cases[[1]][[1]]
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(map_quality(bad, x), refused("map", "'weights'"))
  expect_error(plot(bad, "counts"), refused("x", "'weights'"))
  expect_error(print(bad), refused("x", "'weights'"))
  expect_error(summary(bad), refused("object", "'weights'"))
  expect_error(predict(edit(supervised, ylevels = rev(supervised$ylevels)), x), refused("object", "'ylevels'"))
  expect_error(predict(edit(supervised, ytype = "logical"), x), refused("object", "'ylevels'"))
  expect_error(predict(edit(supervised, ycodes = supervised$ycodes * 2), x, type = "prob"), refused("object", "'ycodes' must be shares"))
  expect_error(predict(edit(supervised, ycodes = replace(supervised$ycodes, TRUE, 0)), x), refused("object", "'ycodes' must hold class shares"))
  expect_error(print(edit(supervised, ylevels = supervised$ylevels[c(1, 1, 3, 4)])), refused("x", "'ylevels' must be distinct"))
})

test_that("edited maps that are consistent map as maps built with those codes", {
  codes <- unsupervised$codes
  w <- unsupervised$weights
  # scaled by a power of two: every similarity keeps its bits
  expect_identical(map_patterns(edit(unsupervised, codes = codes * 1024), x), mapped)
  expect_identical(map_patterns(edit(unsupervised, codes = codes * 2^-500), x), mapped)
  expect_identical(map_patterns(edit(unsupervised, codes = codes * 2^400), x), mapped)
  # scaled otherwise, one code changed, positions trimmed: as the library maps those codes
  edited <- list(
    scaled = list(codes = codes * 1000, weights = w, x = x),
    one_scaled = list(codes = codes * c(1, 1000, 1, 1, 1, 1), weights = w, x = x),
    trimmed = list(codes = codes[, 21:80], weights = w, x = x[, 21:80]),
    new_window = list(codes = codes, weights = c(1, 0.5, 0.25), x = x),
    width_one = list(codes = codes, weights = 1, x = x))
  for (name in names(edited)) {
    e <- edited[[name]]
    map <- edit(unsupervised, codes = e$codes, weights = e$weights)
    expected <- direct_assign(e$x, e$codes, e$weights)
    expect_identical(map_patterns(map, e$x), expected, info = name)
    expect_true(all(expected$similarity <= 1), info = name)
    q <- map_quality(map, e$x)
    expect_identical(q$counts, tabulate(expected$unit, 6), info = name)
  }
  # classes reordered together with the Y code columns: the same predictions
  reordered <- edit(supervised, ylevels = rev(supervised$ylevels),
                    ycodes = supervised$ycodes[, 4:1])
  expect_identical(as.character(predict(reordered, x, type = "response")),
                   as.character(predict(supervised, x, type = "response")))
  # another grid of as many units
  expect_identical(map_patterns(edit(unsupervised, grid = map_grid(2, 3)), x), mapped)
  expect_identical(map_quality(edit(unsupervised, grid = map_grid(6, 1)), x)$counts,
                   map_quality(unsupervised, x)$counts)
})

test_that("units of rows that no unit resembles are NA; old maps' 0 is read as NA", {
  old <- edit(unsupervised, units = replace(unsupervised$units, 2, 0L),
              similarity = replace(unsupervised$similarity, 2, 0))
  checked <- kelvara:::check_map(old)
  expect_identical(checked$units, replace(unsupervised$units, 2, NA_integer_))
  expect_identical(checked$similarity, replace(unsupervised$similarity, 2, NA_real_))
  expect_identical(summary(old)$counts, tabulate(checked$units, 6))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(old, "mapping"))
  expect_silent(plot(old, "counts"))
})

test_that("maps saved as text are read as the maps they were saved from", {
  hexagonal <- unsupervised
  # a toroidal hexagonal grid: distances that text writes with round-off in most entries
  set.seed(3)
  torus <- train_map(small$x, map_grid(4, 4, "hexagonal", toroidal = TRUE), window = 5, passes = 2, phases = 1)
  for (map in list(hexagonal, torus, supervised)) {
    binary <- tempfile()
    saveRDS(map, binary)
    from_binary <- readRDS(binary)
    texts <- list(rds = function(m) { f <- tempfile(); saveRDS(m, f, ascii = TRUE); readRDS(f) },
                  rdata = function(m) { f <- tempfile(); saved <- m; save(saved, file = f, ascii = TRUE); e <- new.env(); load(f, e); e$saved },
                  serialize = function(m) unserialize(serialize(m, NULL, ascii = TRUE)))
    for (name in names(texts)) {
      read <- texts[[name]](map)
      # text moves some doubles of the grid by an ulp (and of the codes, which are kept as read)
      read$codes <- map$codes
      if (!is.null(map$ycodes)) read$ycodes <- map$ycodes
      read$similarity <- map$similarity
      read$weights <- map$weights
      expect_identical(map_patterns(read, x), map_patterns(from_binary, x), info = name)
      expect_identical(map_quality(read, x), map_quality(from_binary, x), info = name)
      expect_identical(kelvara:::check_map(read)$grid$distances, map$grid$distances, info = name)
      expect_identical(kelvara:::check_map(read)$grid$coords, map$grid$coords, info = name)
    }
    # the text as read, codes included, is taken whole
    expect_silent(map_patterns(texts$rds(map), x))
  }
  # round-off moves values by a few ulps at most; the tolerance takes eight and no more
  d <- torus$grid$distances
  near <- edit_grid(torus, distances = d * (1 + 6 * 2^-52))
  expect_identical(map_patterns(near, x), map_patterns(torus, x))
  expect_error(map_patterns(edit_grid(torus, distances = d * (1 + 20 * 2^-52)), x),
               refused("map", "grid's 'distances' must be the unit distances"))
})
