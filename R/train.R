# train_map: an unsupervised map trained online (WCC_onlineSOM), one .C call per phase.

train_map <- function(data, grid, window, passes = NULL, rate = NULL, radius = NULL,
                      codes = NULL, progress = FALSE, phases = 2) {
  data <- check_patterns(data, "data")
  settings <- check_training(data, "data", grid, window, phases, passes, rate, radius, progress)
  grid <- settings$grid; lags <- settings$lags; training <- settings$training
  progress <- settings$progress
  rows <- rows_for_library(data, lags, "data")
  data_by_row <- rows$by_row
  nobj <- nrow(data)
  npoints <- ncol(data)
  ncodes <- nrow(grid$coords)
  if (is.null(codes)) {
    codes <- data[initial_rows(data, rows$norms, ncodes, "data"), , drop = FALSE]
  } else {
    codes <- check_codes(codes, ncodes, npoints)
  }
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")
  names <- colnames(data)
  row_names <- rownames(data)
  rm(data, rows)

  distances <- as.double(t(grid$distances))
  state <- list(codes = as.double(t(codes)))
  changes <- vector("list", nrow(training))
  for (k in seq_len(nrow(training))) {
    release_copies(data_by_row)
    state <- run_trainer(progress, function() {
      c_online(data_by_row, state$codes, distances, training[k, ], lags, nobj, npoints, ncodes)
    })
    changes[[k]] <- state$changes
  }
  release_copies(data_by_row)
  trained <- matrix(state$codes, ncodes, npoints, byrow = TRUE)
  colnames(trained) <- names
  fit <- assign_rows(data_by_row, state$data_norms, trained, state$code_norms, lags)
  new_map(trained, grid, lags$weights, matrix(unlist(changes), ncol = 1L, dimnames = list(NULL, "x")),
          fit, row_names, training)
}
