# Loads the shared object under test once; every test calls its entry points through .C.
kelvara_so <- Sys.getenv("KELVARA_SO")
if (!nzchar(kelvara_so)) stop("set KELVARA_SO to the path of kelvara.so")
if (!is.loaded("wccassign", PACKAGE = "kelvara")) dyn.load(kelvara_so)

triangular_weights <- function(width) 1 - seq(0, width - 1) / width

# Norms of the rows of a matrix, through wacdists.
row_norms <- function(m, weights, width = length(weights)) {
  .C("wacdists", as.double(t(m)), as.integer(nrow(m)), as.integer(ncol(m)),
     as.double(weights), as.integer(width), results = double(nrow(m)),
     NAOK = TRUE, PACKAGE = "kelvara")$results
}

# WCC_onlineSOM through .C; data and codes hold one pattern per row, and unitdist[w, k] is
# the distance from winner w to code k.
# The counts default from the arrays; pass them to test degenerate values.
online_som <- function(data, codes, unitdist, alphas = c(0.05, 0.01), radius = 2.5,
                       weights = 1, width = length(weights), niter = 3L,
                       nobj = nrow(data), ncodes = nrow(codes),
                       changes = double(max(niter, 0))) {
  out <- .C("WCC_onlineSOM", as.double(t(data)), codes = as.double(t(codes)),
            as.double(t(unitdist)), as.double(alphas), as.double(radius), as.integer(width),
            as.double(weights), data_acors = double(nrow(data)), code_acors = double(nrow(codes)),
            changes = as.double(changes), as.integer(nobj), as.integer(ncol(data)),
            as.integer(ncodes), as.integer(niter), NAOK = TRUE, PACKAGE = "kelvara")
  list(codes = matrix(out$codes, nrow(codes), ncol(codes), byrow = TRUE),
       data_acors = out$data_acors, code_acors = out$code_acors, changes = out$changes)
}

# Unit distances of a rectangular grid, rows by columns, Euclidean between unit centres.
grid_unitdist <- function(rows, cols) {
  xy <- expand.grid(x = seq_len(cols), y = seq_len(rows))
  as.matrix(dist(xy))
}

# Groups of shifted peaks: n patterns of length npoints per group, peaks near `centres`.
shifted_peaks <- function(n, npoints = 24, centres = c(6, 12, 18), shift = 1) {
  rows <- list()
  for (centre in centres) for (i in seq_len(n)) {
    at <- centre + sample(-shift:shift, 1)
    rows[[length(rows) + 1]] <- dnorm(seq_len(npoints), at, 1.2) + 0.01 * runif(npoints)
  }
  do.call(rbind, rows)
}

# .Random.seed after set.seed(seed) and n uniform draws.
seed_after <- function(seed, n) {
  set.seed(seed)
  if (n > 0) runif(n)
  get(".Random.seed", envir = globalenv())
}

error_message <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)

# WCCXYF_Eucl or WCCXYF_Tani through .C, with the conventions of online_som.
xyf_som <- function(trainer, xdata, ydata, xcodes, ycodes, unitdist, alphas = c(0.05, 0.01),
                    radius = 2.5, xweight = 0.5, weights = 1, width = length(weights),
                    niter = 3L, nobj = nrow(xdata), ncodes = nrow(xcodes)) {
  out <- .C(trainer, as.double(t(xdata)), as.double(t(ydata)), xcodes = as.double(t(xcodes)),
            ycodes = as.double(t(ycodes)), as.double(t(unitdist)), as.double(alphas),
            as.double(radius), as.double(xweight), as.integer(width), as.double(weights),
            data_acors = double(nrow(xdata)), code_acors = double(nrow(xcodes)),
            changes = double(2 * max(niter, 0)), xdists = rep(-1, nrow(xcodes)),
            ydists = rep(-1, nrow(xcodes)), as.integer(nobj), as.integer(ncol(xdata)),
            as.integer(ncol(ydata)), as.integer(ncodes), as.integer(niter),
            NAOK = TRUE, PACKAGE = "kelvara")
  list(xcodes = matrix(out$xcodes, nrow(xcodes), ncol(xcodes), byrow = TRUE),
       ycodes = matrix(out$ycodes, nrow(ycodes), ncol(ycodes), byrow = TRUE),
       data_acors = out$data_acors, code_acors = out$code_acors, changes = out$changes,
       xdists = out$xdists, ydists = out$ydists)
}
