# Bad input to every exported function and method: each case must be an R error whose message
# starts with the argument's name, leave the caller's objects as they were, and leave the
# session working. The tables in the other test files hold each function's first cases; these
# are the kinds of garbage a user, a script or a damaged file can hand over.

set.seed(21)
unsupervised <- train_map(small$x, grid32, window = 20, passes = c(3, 2), phases = 2)
set.seed(21)
supervised <- train_xyf(small$x, small$group, grid32, window = 20, passes = 3)

# A case is a call and the pattern its error message must start with.
case <- function(call, error) list(call = substitute(call), error = error)

# A copy of an object with some fields replaced (NULL removes one); lists, such as the grid
# inside a map, are changed field by field.
damage <- function(object, ...) utils::modifyList(object, list(...))

x <- small$x
zero_rows <- local({ rows <- x; rows[c(2, 9), ] <- 0; rows })
huge_rows <- replace(x, 3, 1e300)             # finite, but its norm overflows
text_frame <- data.frame(x[, 1:3], label = "a")
stopped <- parallel::makeCluster(1)
parallel::stopCluster(stopped)
huge <- list(1e10, .Machine$integer.max, 2^31)
damaged <- function(name, fault) {
  sprintf("'%s' is not a whole map \\(as train_map\\(\\), train_xyf\\(\\) or train_batch\\(\\) make it\\): its %s", name, fault)
}

cases <- list(
  # lag_weights
  case(lag_weights(NULL), "'width' must be one whole number of at least 1"),
  case(lag_weights(list(3)), "'width' must be one whole number"),
  case(lag_weights(c(2, 3)), "'width' must be one whole number"),
  case(lag_weights(NA_integer_), "'width' must be one whole number"),
  case(lag_weights(-Inf), "'width' must be one whole number"),
  case(lag_weights(-1), "'width' must be one whole number of at least 1"),
  case(lag_weights(huge[[1]]), "'width' asks for 10000000000 lags, more than the 100000 allowed"),
  case(lag_weights(huge[[3]]), "'width' asks for 2147483648 lags, more than the 100000 allowed"),
  case(lag_weights(huge[[2]]), "'width' asks for 2147483647 lags, more than the 100000 allowed"),

  # wcc and wcc_norms
  case(wcc(NULL, window = 1), "'x' must be a numeric matrix with one pattern per row"),
  case(wcc(c("a", "b"), window = 1), "'x' must be a numeric matrix"),
  case(wcc(matrix("1", 2, 2), window = 1), "'x' must be a numeric matrix"),
  case(wcc(list(x[1, ], x[2, ]), window = 1), "'x' must be a numeric matrix"),
  case(wcc(text_frame, window = 1), "'x' must be a numeric matrix .* not a data frame"),
  case(wcc(matrix(1i, 2, 2), window = 1), "'x' must be a numeric matrix"),
  case(wcc(factor(1:3), window = 1), "'x' must be a numeric matrix"),
  case(wcc(array(1, c(2, 2, 2)), window = 1), "'x' must be a numeric matrix"),
  case(wcc(matrix(0, 3, 0), window = 1), "'x' must have at least one row and one column"),
  case(wcc(replace(replace(x, 70, NaN), 6, Inf), window = 1), "'x' must hold finite values or NA only: row\\(s\\) 6 hold Inf"),
  case(wcc(replace(x, c(33, 100), -Inf), window = 1), "'x' must hold finite values only: row\\(s\\) 1, 4 hold"),
  case(wcc(x, list(), window = 1), "'y' must be a numeric matrix"),
  case(wcc(x, x[0, ], window = 1), "'y' must have at least one row"),
  case(wcc(x, x[, -1], window = 1), "'y' must have as many columns \\(100\\) as 'x' has; it has 99"),
  case(wcc(x, replace(x, c(1, 34), c(NA, -Inf)), window = 1), "'y' must hold finite values or NA only: row\\(s\\) 2 hold Inf or -Inf"),
  case(wcc(x, window = NULL), "'window' must be a window width"),
  case(wcc(x, window = "2"), "'window' must be a window width"),
  case(wcc(x, window = list(1)), "'window' must be a window width"),
  case(wcc(x, window = numeric(0)), "'window' must be a window width"),
  case(wcc(x, window = NaN), "'window' must be a window width"),
  case(wcc(x, window = c(1, Inf)), "'window' must be a window width"),
  case(wcc(x, window = 0), "'window' must be one whole number of at least 1"),
  case(wcc(x, window = -3), "'window' must be one whole number of at least 1"),
  case(wcc(x[, 1:3], window = huge[[2]]), "'window' asks for 2147483647 lags, more than the 100000 allowed"),
  case(wcc(x, window = huge[[3]]), "'window' asks for 2147483648 lags"),
  case(wcc(x[, 1:3], window = c(1, 0.5, 0.2, 0.1)), "'window' is 4 lags wide, more than the pattern length 3"),
  case(wcc(x, window = c(-1, 1)), "'window' as lag weights must start with 1"),
  case(wcc_norms(NULL, 1), "'x' must be a numeric matrix"),
  case(wcc_norms(text_frame, 1), "'x' must be a numeric matrix .* not a data frame"),
  case(wcc_norms(matrix(numeric(0), 0, 5), 1), "'x' must have at least one row and one column"),
  case(wcc_norms(replace(x, c(2, 4), c(NaN, Inf)), 1), "'x' must hold finite values or NA only: row\\(s\\) 4"),
  case(wcc_norms(x[, 1:5], 6), "'window' is 6 lags wide, more than the pattern length 5"),
  case(wcc_norms(x[1, ], huge[[1]]), "'window' asks for 10000000000 lags"),

  # map_grid
  case(map_grid(NULL, 2), "'xdim' must be one whole number of at least 1"),
  case(map_grid("3", 2), "'xdim' must be one whole number"),
  case(map_grid(2.5, 2), "'xdim' must be one whole number"),
  case(map_grid(c(2, 3), 2), "'xdim' must be one whole number"),
  case(map_grid(-1, 2), "'xdim' must be one whole number of at least 1"),
  case(map_grid(3, NaN), "'ydim' must be one whole number"),
  case(map_grid(3, 0), "'ydim' must be one whole number of at least 1"),
  case(map_grid(huge[[1]], 1), "'xdim' asks for 10000000000 units along x, more than the 10000 allowed"),
  case(map_grid(1, huge[[3]]), "'ydim' asks for 2147483648 units along y, more than the 10000 allowed"),
  case(map_grid(huge[[2]], 1), "'xdim' asks for 2147483647 units along x"),
  case(map_grid(46340, 1), "'xdim' asks for 46340 units along x, more than the 10000 allowed"),
  case(map_grid(200, 100), "'xdim' times 'ydim' is 20000 units, more than the 10000 allowed \\(a unit-distance matrix of 3052 MB\\)"),
  case(map_grid(3, 2, NULL), "'shape' must be \"rectangular\" or \"hexagonal\""),
  case(map_grid(3, 2, 1), "'shape' must be \"rectangular\" or \"hexagonal\""),
  case(map_grid(3, 2, NA_character_), "'shape' must be \"rectangular\" or \"hexagonal\""),
  case(map_grid(3, 2, toroidal = 1), "'toroidal' must be TRUE or FALSE"),
  case(map_grid(3, 2, toroidal = c(TRUE, FALSE)), "'toroidal' must be TRUE or FALSE"),

  # example_patterns
  case(example_patterns(NULL), "'per_group' must be one whole number of at least 1"),
  case(example_patterns(0), "'per_group' must be one whole number of at least 1"),
  case(example_patterns(2.5), "'per_group' must be one whole number"),
  case(example_patterns(huge[[1]]), "'per_group' must be one whole number of at least 1 \\(and at most"),
  case(example_patterns(huge[[2]]), "'per_group' times 4 groups times 'npoints' is 858993458800 values, more than the 2147483647"),
  case(example_patterns(1, npoints = 99), "'npoints' must be one whole number of at least 100"),
  case(example_patterns(1, npoints = NA), "'npoints' must be one whole number"),
  case(example_patterns(1, npoints = huge[[3]]), "'npoints' must be one whole number of at least 100 \\(and at most"),
  case(example_patterns(1, shift = 16), "'shift' must be one whole number from 0 to 15"),
  case(example_patterns(1, shift = -1), "'shift' must be one whole number from 0 to 15"),
  case(example_patterns(1, seed = -1), "'seed' must be one whole number of at least 0"),
  case(example_patterns(1, seed = "1"), "'seed' must be one whole number"),
  case(example_patterns(1, seed = huge[[3]]), "'seed' must be one whole number of at least 0 \\(and at most"),

  # train_map
  case(train_map(NULL, grid32, window = 3), "'data' must be a numeric matrix"),
  case(train_map(as.character(x), grid32, window = 3), "'data' must be a numeric matrix"),
  case(train_map(list(x), grid32, window = 3), "'data' must be a numeric matrix"),
  case(train_map(text_frame, grid32, window = 1), "'data' must be a numeric matrix .* not a data frame"),
  case(train_map(as.data.frame(x), grid32, window = 3), "'data' must be a numeric matrix .* not a data frame"),
  case(train_map(x[0, ], grid32, window = 3), "'data' must have at least one row and one column"),
  case(train_map(x[, 0], grid32, window = 3), "'data' must have at least one row and one column"),
  case(train_map(replace(x, 64, NaN), grid32, window = 3), "'data' has missing values \\(NA or NaN\\) in row\\(s\\) 32; the online trainers need complete rows: train_batch\\(\\) takes rows with missing values"),
  case(train_xyf(replace(x, 64, NA), small$group, grid32, window = 3), "'x' has missing values \\(NA or NaN\\) in row\\(s\\) 32; the online trainers need complete rows"),
  case(train_map(zero_rows, grid32, window = 1), "'data' has row\\(s\\) 2, 9 whose weighted norm is 0"),
  case(train_map(huge_rows, grid32, window = 3), "'data' has row\\(s\\) 3 whose weighted norm is 0 or NaN, or infinite"),
  case(train_map(x, grid32, window = c(1, -1)), "'window' as lag weights is not positive definite for patterns of 100 points"),
  case(train_map(x, grid32, window = c(1, 0.5, NA)), "'window' must be a window width"),
  case(train_map(x[, 1:4], grid32, window = c(1, 1, 1, 1, 1)), "'window' is 5 lags wide, more than the pattern length 4"),
  case(train_map(x, grid32, window = huge[[2]]), "'window' asks for 2147483647 lags, more than the 100000 allowed"),
  case(train_map(x, grid32, window = 101), "'window' is 101 lags wide, more than the pattern length 100"),
  case(train_map(x, NULL, window = 3), "'grid' must be a map grid made by map_grid\\(\\)"),
  case(train_map(x, unsupervised, window = 3), "'grid' must be a map grid made by map_grid\\(\\)"),
  case(train_map(x, unclass(grid32), window = 3), "'grid' must be a map grid made by map_grid\\(\\)"),
  case(train_map(x, damage(grid32, distances = diag(2)), window = 3), "'grid' is not a whole map grid .*: its 'distances' must be a 6 x 6 matrix"),
  case(train_map(x, damage(grid32, distances = replace(grid32$distances, 8, NA)), window = 3), "'grid' is not a whole map grid .*: its 'distances' must be"),
  case(train_map(x, damage(grid32, distances = -grid32$distances), window = 3), "'grid' is not a whole map grid .*: its 'distances' must be .* not negative"),
  case(train_map(x, damage(grid32, coords = NULL), window = 3), "'grid' is not a whole map grid .*: its 'coords' must be a 6 x 2 matrix"),
  case(train_map(x, damage(grid32, xdim = 1e5), window = 3), "'grid' is not a whole map grid .*: its 'xdim' must be a whole number from 1 to 10000"),
  case(train_map(x, damage(grid32, ydim = 0.5), window = 3), "'grid' is not a whole map grid .*: its 'ydim' must be a whole number"),
  case(train_map(x, damage(grid32, shape = "round"), window = 3), "'grid' is not a whole map grid .*: its 'shape' must be"),
  case(train_map(x, grid32, window = 3, passes = list()), "'passes' must be one setting \\(for the ordering phase\\) or one per phase: \"ordering\", \"convergence\", \"sharpening\", \"settling\""),
  case(train_map(x, grid32, window = 3, passes = c(2, 3, 4, 5, 6)), "'passes' must be one setting \\(for the ordering phase\\) or one per phase"),
  case(train_map(x, grid32, window = 3, passes = c(ordering = 2, ordering = 3)), "'passes' must be one setting"),
  case(train_map(x, grid32, window = 3, passes = c(2, 3), phases = 1), "'passes' must be one setting when phases = 1"),
  case(train_map(x, grid32, window = 3, passes = c(2, NA)), "'passes' must be one whole number of at least 1"),
  case(train_map(x, grid32, window = 3, passes = c(2, huge[[2]])), "'passes' asks for 2147483647 passes, more than the 1000000 allowed"),
  case(train_map(x, grid32, window = 3, phases = 5), "'phases' must be one whole number from 1 to 4"),
  case(train_map(x, grid32, window = 3, phases = "two"), "'phases' must be one whole number from 1 to 4"),
  case(train_map(x, grid32, window = 3, phases = NULL), "'phases' must be one whole number from 1 to 4"),
  case(train_map(x, grid32, window = 3, passes = -1), "'passes' must be one whole number of at least 1"),
  case(train_map(x, grid32, window = 3, passes = 2.5), "'passes' must be one whole number"),
  case(train_map(x, grid32, window = 3, passes = huge[[2]]), "'passes' asks for 2147483647 passes, more than the 1000000 allowed"),
  case(train_map(x[1:6, ], grid32, window = 3, passes = 1e9), "'passes' asks for 1000000000 passes, more than the 1000000 allowed"),
  case(train_map(x, grid32, window = 3, passes = huge[[3]]), "'passes' asks for 2147483648 passes"),
  case(train_map(x, grid32, window = 3, rate = list(0.1, 0.1, 0.1, 0.1, 0.1)), "'rate' must be one setting \\(for the ordering phase\\)"),
  case(train_map(x, grid32, window = 3, rate = list(0.1, c(0.1, 2))), "'rate' must be one or two learning rates from 0 to 1"),
  case(train_map(x, grid32, window = 3, rate = list(fine = 0.1)), "'rate' must be one setting"),
  case(train_map(x, grid32, window = 3, rate = "0.1"), "'rate' must be one or two learning rates"),
  case(train_map(x, grid32, window = 3, rate = list(c(0.1, NaN))), "'rate' must be one or two learning rates"),
  case(train_map(x, grid32, window = 3, rate = -0.01), "'rate' must be one or two learning rates"),
  case(train_map(x, grid32, window = 3, radius = Inf), "'radius' must be one finite number of at least 0"),
  case(train_map(x, grid32, window = 3, radius = c(1, 2, 3, 4, 5)), "'radius' must be one setting"),
  case(train_map(x, grid32, window = 3, radius = c(convergence = -1)), "'radius' must be one finite number of at least 0"),
  case(train_map(x, grid32, window = 3, radius = "2"), "'radius' must be one finite number"),
  case(train_map(x, grid32, window = 3, codes = "a"), "'codes' must be a numeric matrix"),
  case(train_map(x, grid32, window = 3, codes = t(x[1:6, ])), "'codes' must be a 6 x 100 matrix .*; it is 100 x 6"),
  case(train_map(x, grid32, window = 3, codes = replace(x[1:6, ], 6, NA)), "'codes' must hold finite values only: row\\(s\\) 6"),
  case(train_map(x, grid32, window = 3, codes = x[1:6, ] * 1e300), "'codes' has row\\(s\\) 1, 2, 3, 4, 5, .* whose weighted norm is 0 or NaN, or infinite"),
  case(train_map(x, grid32, window = 3, progress = NA), "'progress' must be TRUE or FALSE"),
  case(train_map(x, grid32, window = 3, progress = c(TRUE, TRUE)), "'progress' must be TRUE or FALSE"),

  # train_xyf
  case(train_xyf(NULL, small$group, grid32, window = 3), "'x' must be a numeric matrix"),
  case(train_xyf(text_frame, small$group, grid32, window = 1), "'x' must be a numeric matrix .* not a data frame"),
  case(train_xyf(x[, 1:2], small$group, grid32, window = 3), "'window' is 3 lags wide, more than the pattern length 2"),
  case(train_xyf(x, small$group, grid32, window = c(1, -1)), "'window' as lag weights is not positive definite"),
  case(train_xyf(zero_rows, small$group, grid32, window = 3), "'x' has row\\(s\\) 2, 9 whose weighted norm is 0"),
  case(train_xyf(x, NULL, grid32, window = 3), "'y' must be a numeric matrix \\(one row per row of 'x'\\), a logical matrix, a numeric or logical vector, a data frame of numeric columns, a factor or a character vector"),
  case(train_xyf(x, as.list(small$group), grid32, window = 3), "'y' must be a numeric matrix"),
  case(train_xyf(x, data.frame(y = small$group), grid32, window = 3), "'y' as a data frame must have numeric columns only"),
  case(train_xyf(x, matrix("a", 32, 1), grid32, window = 3), "'y' must be a numeric matrix"),
  case(train_xyf(x, rowSums(x)[1:3], grid32, window = 3), "'y' must have one row per row of 'x' \\(32\\); it has 3"),
  case(train_xyf(x, matrix(0, 32, 0), grid32, window = 3), "'y' must have at least one column"),
  case(train_xyf(x, matrix(c(1, NaN), 32, 1), grid32, window = 3), "'y' has NA in row\\(s\\) 2, 4, 6, 8, 10, \\.\\.\\. \\(16 rows\\); a supervised map is trained on rows whose Y is known"),
  case(train_xyf(x, matrix(c(1, Inf), 32, 1), grid32, window = 3), "'y' must hold finite values only: row\\(s\\) 2, 4, 6, 8, 10, \\.\\.\\. \\(16 rows\\) hold Inf or -Inf"),
  case(train_xyf(x, matrix(c(TRUE, NA), 32, 1), grid32, window = 3), "'y' has NA in row\\(s\\) 2, 4"),
  case(train_xyf(x, cbind(rowSums(x))[-1, , drop = FALSE], grid32, window = 3), "'y' must have one row per row of 'x' \\(32\\); it has 31"),
  case(train_xyf(x, small$group, grid32, window = 3, xweight = -0.1), "'xweight' must be one number from 0 to 1"),
  case(train_xyf(x, small$group, grid32, window = 3, xweight = 1.5), "'xweight' must be one number from 0 to 1"),
  case(train_xyf(x, small$group, grid32, window = 3, xweight = NaN), "'xweight' must be one number from 0 to 1"),
  case(train_xyf(x, small$group, grid32, window = 3, xweight = NULL), "'xweight' must be one number from 0 to 1"),
  case(train_xyf(x, small$group, grid32, window = 3, xweight = "0.5"), "'xweight' must be one number from 0 to 1"),
  case(train_xyf(x, small$group, grid32, window = 3, xweight = c(0.2, 0.3)), "'xweight' must be one number from 0 to 1"),
  case(train_xyf(x, small$group, grid32, window = 3, ydistance = NA), "'ydistance' must be \"euclidean\" or \"mismatch\""),
  case(train_xyf(x, small$group, grid32, window = 3, ydistance = NA_character_), "'ydistance' must be \"euclidean\" or \"mismatch\""),
  case(train_xyf(x, small$group, grid32, window = 3, ydistance = c("mismatch", "euclidean")), "'ydistance' must be \"euclidean\" or \"mismatch\""),
  case(train_xyf(x, cbind(rowSums(x)), grid32, window = 3, ydistance = "cosine"), "'ydistance' must be \"euclidean\" or \"mismatch\""),
  case(train_xyf(x, small$group, damage(grid32, coords = grid32$coords[1:4, ]), window = 3), "'grid' is not a whole map grid .*: its 'coords' must be a 6 x 2 matrix"),
  case(train_xyf(x, small$group, grid32, window = 3, passes = 0.5), "'passes' must be one whole number"),
  case(train_xyf(x[1, , drop = FALSE], small$group[1], map_grid(1, 1), window = 3, passes = huge[[2]]), "'passes' asks for 2147483647 passes"),
  case(train_xyf(x, small$group, grid32, window = 3, codes = x[1:6, ], ycodes = replace(diag(4)[c(1:4, 1:2), ], 1, NA)), "'ycodes' must hold finite values only: row\\(s\\) 1"),
  case(train_xyf(x, small$group, grid32, window = 3, codes = x[1:6, ], ycodes = "a"), "'ycodes' must be a numeric matrix"),

  # map_patterns; maps with damaged fields, as from a damaged file
  case(map_patterns(NULL, x), "'map' must be a map made by train_map\\(\\), train_xyf\\(\\) or train_batch\\(\\)"),
  case(map_patterns(grid32, x), "'map' must be a map made by train_map\\(\\), train_xyf\\(\\) or train_batch\\(\\)"),
  case(map_patterns(unclass(unsupervised), x), "'map' must be a map made by train_map\\(\\)"),
  case(map_patterns(structure(1:3, class = "kelvara_map"), x), "'map' must be a map made by train_map\\(\\)"),
  case(map_patterns(damage(unsupervised, codes = unsupervised$codes[1:2, ]), x), damaged("map", "'codes' must have one row per unit of its grid \\(6\\); it is 2 x 100")),
  case(map_patterns(damage(unsupervised, codes = t(unsupervised$codes)), x[, 1:6]), damaged("map", "'codes' must have one row per unit of its grid \\(6\\); it is 100 x 6")),
  case(map_patterns(damage(unsupervised, codes = as.vector(unsupervised$codes)), x), damaged("map", "'codes' must be a numeric matrix of finite values")),
  case(map_patterns(damage(unsupervised, codes = replace(unsupervised$codes, 3, NaN)), x), damaged("map", "'codes' must be a numeric matrix of finite values")),
  case(map_patterns(damage(unsupervised, codes = NULL), x), damaged("map", "'codes' must be a numeric matrix")),
  case(map_patterns(damage(unsupervised, weights = lag_weights(101), width = 101L), x), damaged("map", "'weights' must be finite lag weights starting with 1, at most 100")),
  case(map_patterns(damage(unsupervised, weights = rev(unsupervised$weights)), x), damaged("map", "'weights' must be finite lag weights starting with 1")),
  case(map_patterns(damage(unsupervised, grid = list(distances = 1)), x), damaged("map", "grid's 'distances' must be a 6 x 6 matrix")),
  case(map_patterns(damage(unsupervised, grid = NULL), x), damaged("map", "'grid' must be a map grid made by map_grid\\(\\)")),
  case(map_patterns(damage(unsupervised, grid = map_grid(2, 2)), x), damaged("map", "'codes' must have one row per unit of its grid \\(4\\); it is 6 x 100")),
  case(map_patterns(unsupervised, NULL), "'newdata' must be a numeric matrix"),
  case(map_patterns(unsupervised, "x"), "'newdata' must be a numeric matrix"),
  case(map_patterns(unsupervised, as.list(x[1, ])), "'newdata' must be a numeric matrix"),
  case(map_patterns(unsupervised, as.data.frame(x)), "'newdata' must be a numeric matrix .* not a data frame"),
  case(map_patterns(unsupervised, x[0, ]), "'newdata' must have at least one row and one column"),
  case(map_patterns(unsupervised, x[1, 1:99]), "'newdata' must have 100 columns, as the map's codes have; it has 99"),
  case(map_patterns(unsupervised, cbind(x, 1)), "'newdata' must have 100 columns, as the map's codes have; it has 101"),
  case(map_patterns(unsupervised, replace(x, 1, Inf)), "'newdata' must hold finite values only: row\\(s\\) 1"),
  # an infinite value in a later chunk, beside a row whose norm overflows; and next to zeros,
  # where the lagged products make the row's norm NaN rather than Inf
  case(map_patterns(unsupervised, replace(huge_rows, cbind(c(7, 30), c(4, 90)), c(-Inf, Inf)), chunk_rows = 5), "'newdata' must hold finite values only: row\\(s\\) 7, 30 hold"),
  case(map_patterns(unsupervised, replace(zero_rows, cbind(9, 50), -Inf)), "'newdata' must hold finite values only: row\\(s\\) 9 hold"),
  case(predict(supervised, replace(x, cbind(32, 100), Inf)), "'newdata' must hold finite values only: row\\(s\\) 32 hold"),
  case(map_patterns(unsupervised, x, chunk_rows = NA), "'chunk_rows' must be one whole number of at least 1 \\(and at most 21474836\\)"),
  case(map_patterns(unsupervised, x, chunk_rows = -1), "'chunk_rows' must be one whole number of at least 1"),
  case(map_patterns(unsupervised, x, chunk_rows = 2.5), "'chunk_rows' must be one whole number"),
  case(map_patterns(unsupervised, x, chunk_rows = "10"), "'chunk_rows' must be one whole number"),
  case(map_patterns(unsupervised, x, chunk_rows = huge[[2]]), "'chunk_rows' asks for 2147483647 rows, more than the 21474836 allowed"),
  case(map_patterns(unsupervised, x, cluster = "localhost"), "'cluster' must be NULL or a cluster made by parallel::makeCluster\\(\\)"),
  case(map_patterns(unsupervised, x, cluster = list(1, 2)), "'cluster' must be NULL or a cluster"),
  case(map_patterns(unsupervised, x, cluster = structure(list(1, 2), class = "cluster")), "'cluster' must be NULL or a cluster"),
  case(map_patterns(unsupervised, x, cluster = structure(list(), class = "cluster")), "'cluster' must be NULL or a cluster"),
  case(map_patterns(unsupervised, x, cluster = stopped), "'cluster' lost a worker, or was stopped"),

  # predict
  case(predict(unsupervised, x), "'property' must be given"),
  case(predict(unsupervised, x, property = small$group[-1]), "'property' must have one value per training row of the map \\(32\\)"),
  case(predict(supervised, x, type = NA), "'type' must be one of"),
  case(predict(supervised, x, unknown = 1), "'unknown' is not used by predict\\(\\)"),
  case(predict(supervised, list()), "'newdata' must be a numeric matrix"),
  case(predict(supervised, text_frame), "'newdata' must be a numeric matrix .* not a data frame"),
  case(predict(supervised, x[, 1:20]), "'newdata' must have 100 columns"),
  case(predict(supervised, x, chunk_rows = 0), "'chunk_rows' must be one whole number of at least 1"),
  case(predict(supervised, x, cluster = TRUE), "'cluster' must be NULL or a cluster"),
  case(predict(damage(supervised, ytype = NULL), x), damaged("object", "'ytype' must be")),
  case(predict(damage(supervised, ycodes = supervised$ycodes[1:2, ]), x), damaged("object", "'ycodes' must be a numeric matrix of finite values with 6 rows")),
  case(predict(damage(supervised, ylevels = "A"), x), damaged("object", "'ylevels' must be 4 class names")),
  case(predict(damage(supervised, changes = supervised$changes[, 1, drop = FALSE]), x), damaged("object", "'changes' must be a numeric matrix with a row per pass and 2 column\\(s\\)")),
  case(predict(damage(supervised, xweight = NULL), x), damaged("object", "'xweight' must be one number")),

  # map_quality
  case(map_quality(NULL, x), "'map' must be a map made by train_map\\(\\)"),
  case(map_quality(grid32, x), "'map' must be a map made by train_map\\(\\)"),
  case(map_quality(damage(unsupervised, grid = list(distances = grid32$distances[1:5, ])), x), damaged("map", "grid's 'distances' must be a 6 x 6 matrix")),
  case(map_quality(unsupervised, NULL), "'data' must be a numeric matrix"),
  case(map_quality(unsupervised, x[, 1:10]), "'data' must have 100 columns"),
  case(map_quality(unsupervised, replace(x, c(2, 3), c(NaN, -Inf))), "'data' must hold finite values or NA only: row\\(s\\) 3 hold Inf or -Inf"),
  case(map_quality(unsupervised, replace(x, 40, -Inf)), "'data' must hold finite values only: row\\(s\\) 8 hold"),
  # Inf in a chunk of its own, and in a chunk that misses values elsewhere
  case(map_patterns(unsupervised, replace(x, cbind(c(3, 20, 31), c(5, 6, 7)), c(NA, Inf, -Inf)), chunk_rows = 10), "'newdata' must hold finite values or NA only: row\\(s\\) 20, 31 hold Inf or -Inf"),
  case(map_patterns(unsupervised, replace(x, cbind(c(3, 4), c(5, 6)), c(NaN, Inf)), chunk_rows = 10), "'newdata' must hold finite values or NA only: row\\(s\\) 4 hold Inf or -Inf"),
  case(map_quality(unsupervised, x, groups = as.list(small$group)), "'groups' must have one value \\(NA for none\\) per row of 'data' \\(32\\), in a factor or vector"),
  case(map_quality(unsupervised, x, groups = data.frame(g = small$group)), "'groups' must have one value \\(NA for none\\) per row of 'data' \\(32\\)"),
  case(map_quality(unsupervised, x, groups = replace(small$group, 5, NA)[-1]), "'groups' must have one value \\(NA for none\\) per row of 'data'"),

  # plot, print, summary of maps and grids
  case(plot(unsupervised, NULL), "'type' must be one of \"codes\", \"counts\""),
  case(plot(unsupervised, 1), "'type' must be one of \"codes\""),
  case(plot(unsupervised, NA_character_), "'type' must be one of \"codes\""),
  case(plot(unsupervised, "counts", data = "a"), "'data' must be a numeric matrix"),
  case(plot(unsupervised, "mapping", data = x[, 1:5]), "'data' must have 100 columns"),
  case(plot(unsupervised, "mapping", data = x[1:3, ], groups = 1:4), "'groups' must have one value \\(NA for none\\) per row of 'data' \\(3\\)"),
  case(plot(unsupervised, "mapping", groups = as.list(small$group)), "'groups' must have one value \\(NA for none\\) per row of the training data \\(32\\)"),
  case(plot(unsupervised, "property", property = "a"), "'property' must be a vector with one value per unit \\(6\\) or one per training row of the map \\(32\\)"),
  case(plot(unsupervised, "property", property = NULL), "'property' must be a vector with one value per unit"),
  case(plot(unsupervised, "counts", palette = 1), "'palette' must be a function"),
  case(plot(unsupervised, "counts", palette = function(n) NULL), "'palette' must return n colours \\(names or numbers\\) for n; it gave 0 for 64"),
  case(plot(unsupervised, "mapping", groups = small$group, palette = function(n) "red"), "'palette' must return n colours .*; it gave 1 for 4"),
  case(plot(unsupervised, "codes", main = function() "title"), "'main' must be NULL or a title"),
  case(plot(grid32, main = globalenv()), "'main' must be NULL or a title"),
  case(plot(damage(unsupervised, units = 7L), "counts"), damaged("x", "'units' must be unit numbers from 1 to 6 \\(NA for none\\)")),
  case(plot(damage(unsupervised, units = c(NA, unsupervised$units[-1])), "mapping"), damaged("x", "'similarity' must hold each training row's similarity to its unit")),
  case(plot(damage(unsupervised, similarity = 1), "codes"), damaged("x", "'similarity' must be 32 numbers")),
  case(plot(damage(unsupervised, changes = NULL), "changes"), damaged("x", "'changes' must be a numeric matrix with a row per pass and 1 column")),
  case(plot(damage(unsupervised, grid = list(coords = grid32$coords[, 1])), "codes"), damaged("x", "grid's 'coords' must be a 6 x 2 matrix")),
  case(print(damage(unsupervised, training = list(passes = c(3L, 3L)))), damaged("x", "'training' must have passes that add up to the rows of 'changes' \\(5\\)")),
  case(print(damage(unsupervised, training = NULL)), damaged("x", "'training' must be a data frame with one row per phase and the columns phase, passes, rate_first, rate_last, radius")),
  case(print(damage(supervised, training = list(phase = "fine"))), damaged("x", "'training' must be a data frame")),
  case(print(damage(supervised, ydistance = 2)), damaged("x", "'ydistance' must be")),
  case(print(structure(list(), class = "kelvara_map")), damaged("x", "'grid' must be a map grid")),
  case(summary(damage(unsupervised, nobj = 31)), damaged("object", "'nobj' must be the number of training rows \\(32\\)")),
  case(summary(damage(unsupervised, training = list(radius = c("2", "1")))), damaged("object", "'training' must be a data frame")),
  case(summary(structure(list(grid = grid32), class = "kelvara_map")), damaged("object", "'codes' must be a numeric matrix")),
  case(print(damage(grid32, toroidal = NA)), "'x' is not a whole map grid \\(as map_grid\\(\\) makes it\\): its 'toroidal' must be TRUE or FALSE"),
  case(plot(damage(grid32, coords = grid32$coords[, 2:1][1:3, ])), "'x' is not a whole map grid .*: its 'coords' must be a 6 x 2 matrix"),
  case(plot(structure(list(), class = "kelvara_grid")), "'x' is not a whole map grid .*: its 'xdim' must be a whole number")
)

test_that("every bad input is an R error naming the argument; the caller's objects stay as they were", {
  fixtures <- c("x", "zero_rows", "huge_rows", "text_frame", "unsupervised", "supervised", "small", "grid32")
  before <- lapply(mget(fixtures, inherits = TRUE), serialize, connection = NULL)
  expected <- map_patterns(supervised, x)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in cases) {
    expect_error(eval(case$call), paste0("^", case$error), info = paste(deparse(case$call), collapse = " "))
  }
  expect_identical(lapply(mget(fixtures, inherits = TRUE), serialize, connection = NULL), before)
  expect_identical(map_patterns(supervised, x), expected)
  expect_identical(predict(supervised, x), predict(supervised, x, chunk_rows = 5))
})

test_that("a map damaged only in the type of its width is still used as it was trained", {
  # an integer width written back as a double is the same window; it must reach the library as an int
  expect_identical(map_patterns(damage(unsupervised, width = 20), x), map_patterns(unsupervised, x))
})
