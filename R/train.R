# train_map: an unsupervised map trained online (WCC_onlineSOM), one .C call per phase.

train_map <- function(data, grid, window, passes = NULL, rate = NULL, radius = NULL,
                      codes = NULL, progress = FALSE, phases = 4, init = c("random", "linear")) {
  check_complete(data, "data")
  data <- check_patterns(data, "data")
  init <- check_init(init, codes)
  run <- check_training(data, "data", grid, window, phases, passes, rate, radius, progress)
  lags <- run$lags; training <- run$training; ncodes <- run$ncodes
  nobj <- nrow(data)
  npoints <- ncol(data)
  if (init == "linear") {
    codes <- linear_codes(data, run$grid)$codes
  } else if (is.null(codes)) {
    codes <- data[initial_rows(data, run$rows$norms, ncodes, "data"), , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npoints)
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")
  names <- colnames(data)
  row_names <- rownames(data)
  data_by_row <- run$rows$by_row
  run$rows <- NULL
  rm(data)

  distances <- library_distances(run$grid)
  state <- run_phases(training, run$progress, "data", length(data_by_row),
                      list(codes = as.double(t(codes))), function(state, setting) {
    c_online(data_by_row, state$codes, distances, setting, lags, nobj, npoints, ncodes)
  }, "x")
  trained <- matrix(state$codes, ncodes, npoints, byrow = TRUE)
  colnames(trained) <- names
  fit <- assign_rows(data_by_row, state$data_norms, trained, state$code_norms, lags)
  new_map(trained, run$grid, lags$weights, state$changes, fit, row_names, training)
}
