# train_xyf: a supervised XY-fused map (WCCXYF_Eucl, WCCXYF_Tani); its Y is read in y_blocks.R.

train_xyf <- function(x, y, grid, window, xweight = 0.5, passes = NULL, rate = NULL,
                      radius = NULL, codes = NULL, ycodes = NULL, ydistance = NULL,
                      progress = FALSE, phases = 1, init = c("random", "linear")) {
  check_complete(x, "x")
  x <- check_patterns(x, "x")
  init <- check_init(init, codes)
  yb <- prepare_y(y, nrow(x), check_ydistance(ydistance))
  xweight <- check_number(xweight, "xweight", 0, 1)
  run <- check_training(x, "x", grid, window, phases, passes, rate, radius, progress)
  lags <- run$lags; training <- run$training; ncodes <- run$ncodes
  nobj <- nrow(x)
  npx <- ncol(x)
  npy <- ncol(yb$values)
  for (n in training$passes) {
    check_training_size(nobj, npy, ncodes, n, "y")
    if (2 * n > max_c_length) {
      argument_error("passes", "must be at most %d for a supervised map (two change entries per pass)",
                     max_c_length %/% 2L)
    }
  }
  check_code_pair(codes, ycodes)
  if (init == "linear") {
    start <- linear_codes(x, run$grid, y = yb$values)
    codes <- start$codes
    start_y <- start$ycodes
  } else if (is.null(codes)) {
    first <- initial_rows(x, run$rows$norms, ncodes, "x", extra = yb$values)
    codes <- x[first, , drop = FALSE]
    start_y <- yb$values[first, , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npx)
    start_y <- given_ycodes(ycodes, ncodes, yb)
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")
  names <- colnames(x)
  row_names <- rownames(x)
  x_by_row <- run$rows$by_row
  run$rows <- NULL
  rm(x)
  y_by_row <- as.double(t(yb$values))

  entry <- if (yb$distance == "mismatch") "WCCXYF_Tani" else "WCCXYF_Eucl"
  distances <- library_distances(run$grid)
  state <- run_phases(training, run$progress, "x", length(x_by_row),
                      list(xcodes = as.double(t(codes)), ycodes = as.double(t(start_y))),
                      function(state, setting) {
    c_xyf(entry, x_by_row, y_by_row, state, distances, setting, xweight, lags, nobj, npx, npy, ncodes)
  }, c("x", "y"))
  trained <- matrix(state$xcodes, ncodes, npx, byrow = TRUE)
  colnames(trained) <- names
  fit <- assign_rows(x_by_row, state$data_norms, trained, state$code_norms, lags)
  new_map(trained, run$grid, lags$weights, state$changes, fit, row_names, training,
          y = trained_y(matrix(state$ycodes, ncodes, npy, byrow = TRUE), xweight, yb))
}
