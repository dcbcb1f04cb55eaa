# An independent, plain-R reading of the trainers, loop by loop in the library's order of
# operations (never sum(), which accumulates in extended precision), for bit-exact comparison on
# small runs. R's arithmetic rounds every product, so the results must agree to the bit.

ref_crosscorr <- function(x, y, weights, width) {
  n <- length(x)
  total <- 0
  for (i in seq_len(n)) total <- total + x[i] * y[i]
  if (width >= 2) for (k in 1:(width - 1)) {
    forward <- 0
    backward <- 0
    if (n - k > 0) for (j in 1:(n - k)) {
      forward <- forward + x[j] * y[j + k]
      backward <- backward + x[j + k] * y[j]
    }
    total <- total + forward * weights[k + 1]
    total <- total + backward * weights[k + 1]
  }
  total
}

ref_autocorr <- function(x, weights, width) {
  n <- length(x)
  s <- 0
  for (i in seq_len(n)) s <- s + x[i] * x[i]
  if (width >= 2) for (k in 1:(width - 1)) {
    lagged <- 0
    if (n - k > 0) for (j in 1:(n - k)) lagged <- lagged + x[j] * x[j + k]
    p <- lagged * weights[k + 1]
    s <- s + (p + p)
  }
  sqrt(s)
}

ref_threshold <- function(schedule, radius, pass, niter) {
  if (schedule == "online") {
    c <- if (radius > 1.1) log(radius - 1) else 0.1
    (radius - 1) * exp((pass * -c) / niter) + 1
  } else {
    c <- if (radius > 1) 3 * log(radius) else 1
    radius * exp((pass * -c) / niter)
  }
}

ref_euclidean <- function(y, v) {
  s <- 0
  for (m in seq_along(y)) { d <- y[m] - v[m]; s <- s + d * d }
  sqrt(s)
}

ref_mismatch <- function(y, v) {
  count <- 0
  for (m in seq_along(y)[-1]) {
    if (isTRUE((y[m] > 0.5 && v[m] <= 0.5) || (y[m] <= 0.5 && v[m] > 0.5))) count <- count + 1
  }
  count / length(y)
}

# blocks: list of list(data = matrix one object per row, codes = matrix one code per row); the
# first block is compared by cross-correlation. search(o, blocks, norms) returns the 0-based
# winner or -1.
ref_train <- function(blocks, unitdist, alphas, radius, weights, width, niter, schedule, search) {
  nobj <- nrow(blocks[[1]]$data)
  ncodes <- nrow(blocks[[1]]$codes)
  norm_rows <- function(m) vapply(seq_len(nrow(m)), function(i) ref_autocorr(m[i, ], weights, width), 0)
  data_acors <- norm_rows(blocks[[1]]$data)
  code_acors <- norm_rows(blocks[[1]]$codes)
  changes <- matrix(0, niter, length(blocks))
  for (pass in seq_len(niter) - 1) {
    alpha <- ((alphas[1] - alphas[2]) * (niter - pass)) / niter + alphas[2]
    threshold <- ref_threshold(schedule, radius, pass, niter)
    for (step in seq_len(nobj)) {
      o <- trunc(runif(1) * nobj) + 1
      w <- search(o, blocks, data_acors, code_acors)
      if (w < 0) stop("No nearest neighbour found...")
      w <- w + 1
      for (k in seq_len(ncodes)) {
        d <- unitdist[w, k]
        if (isTRUE(d > threshold)) next
        rate <- alpha / (d + 1)
        for (b in seq_along(blocks)) {
          for (m in seq_len(ncol(blocks[[b]]$codes))) {
            diff <- blocks[[b]]$data[o, m] - blocks[[b]]$codes[k, m]
            blocks[[b]]$codes[k, m] <- rate * diff + blocks[[b]]$codes[k, m]
            if (k == w) changes[pass + 1, b] <- changes[pass + 1, b] + diff * diff
          }
        }
        code_acors[k] <- ref_autocorr(blocks[[1]]$codes[k, ], weights, width)
      }
    }
  }
  for (b in seq_along(blocks))
    changes[, b] <- sqrt(changes[, b] / ncol(blocks[[b]]$codes)) / nobj
  list(codes = lapply(blocks, `[[`, "codes"), data_acors = data_acors,
       code_acors = code_acors, changes = as.vector(changes))
}

ref_online <- function(data, codes, unitdist, alphas, radius, weights, width, niter) {
  search <- function(o, blocks, data_acors, code_acors) {
    best <- -1
    w <- -1
    for (k in seq_len(nrow(blocks[[1]]$codes))) {
      s <- ref_crosscorr(blocks[[1]]$data[o, ], blocks[[1]]$codes[k, ], weights, width) /
        (code_acors[k] * data_acors[o])
      if (isTRUE(s > best)) { best <- s; w <- k - 1 }
    }
    w
  }
  r <- ref_train(list(list(data = data, codes = codes)), unitdist, alphas, radius, weights,
                 width, niter, "online", search)
  list(codes = r$codes[[1]], data_acors = r$data_acors, code_acors = r$code_acors,
       changes = r$changes)
}

ref_xyfused <- function(xdata, ydata, xcodes, ycodes, unitdist, alphas, radius, xweight,
                        weights, width, niter, ydistance) {
  last <- NULL
  search <- function(o, blocks, data_acors, code_acors) {
    ncodes <- nrow(blocks[[1]]$codes)
    xd <- yd <- numeric(ncodes)
    xmax <- ymax <- NaN
    for (k in seq_len(ncodes)) {
      xd[k] <- 1 - ref_crosscorr(blocks[[1]]$data[o, ], blocks[[1]]$codes[k, ], weights, width) /
        (code_acors[k] * data_acors[o])
      yd[k] <- ydistance(blocks[[2]]$data[o, ], blocks[[2]]$codes[k, ])
      if (!is.nan(xd[k]) && (is.nan(xmax) || xd[k] > xmax)) xmax <- xd[k]
      if (!is.nan(yd[k]) && (is.nan(ymax) || yd[k] > ymax)) ymax <- yd[k]
    }
    if (is.nan(xmax) || xmax < 1e-5) xmax <- 1
    if (is.nan(ymax) || ymax < 1e-5) ymax <- 1
    best <- .Machine$double.xmax
    w <- -1
    for (k in seq_len(ncodes)) {
      xd[k] <- xd[k] / xmax
      yd[k] <- yd[k] / ymax
      fused <- xd[k] * xweight + (1 - xweight) * yd[k]
      if (isTRUE(fused < best)) { best <- fused; w <- k - 1 }
    }
    last <<- list(xdists = xd, ydists = yd)
    w
  }
  r <- ref_train(list(list(data = xdata, codes = xcodes), list(data = ydata, codes = ycodes)),
                 unitdist, alphas, radius, weights, width, niter, "power", search)
  list(xcodes = r$codes[[1]], ycodes = r$codes[[2]], data_acors = r$data_acors,
       code_acors = r$code_acors, changes = r$changes,
       xdists = last$xdists, ydists = last$ydists)
}
