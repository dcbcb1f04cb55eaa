# Every .C call into the library, one wrapper per entry point; what reaches them has been checked.

# Pattern matrices travel to the library one pattern after another, so an R matrix with one
# pattern per row is passed as t(m).

# Norms of the rows of x, as the library computes them; long matrices go in chunks of rows, so
# that the copies made for .C stay within the chunk budget.
c_norms <- function(x, weights, width) {
  chunk_rows <- rows_per_chunk(ncol(x), pair_work(ncol(x), width))
  if (nrow(x) <= chunk_rows) return(c_norms_by_row(as.double(t(x)), nrow(x), ncol(x), weights, width))
  collect <- garbage_collector()
  norms <- lapply(row_chunks(nrow(x), chunk_rows), function(rows) {
    chunk <- x[rows, , drop = FALSE]
    bytes <- 4 * as.double(utils::object.size(chunk))
    norms <- c_norms_by_row(as.double(t(chunk)), nrow(chunk), ncol(chunk), weights, width)
    rm(chunk)
    collect(bytes)
    norms
  })
  unlist(norms)
}

c_norms_by_row <- function(x_by_row, nrows, npoints, weights, width) {
  .C("wacdists", x_by_row, as.integer(nrows), as.integer(npoints), weights, width,
     results = double(nrows), NAOK = TRUE, PACKAGE = "kelvara")$results
}

c_crosscorr <- function(x, y, weights, width) {
  .C("wccdist", as.double(x), as.double(y), length(x), weights, width, result = double(1),
     NAOK = TRUE, PACKAGE = "kelvara")$result
}

# Winning code (1-based, NA when no similarity is above 0) and its similarity for every row of
# x, against codes transposed once by the caller (codes_by_row = as.double(t(codes))); x_by_row
# is as.double(t(x)).
c_assign_by_row <- function(x_by_row, x_norms, codes_by_row, code_norms, ncodes, weights, width,
                            npoints) {
  nobj <- length(x_norms)
  out <- .C("wccassign", x_by_row, x_norms, codes_by_row, code_norms,
            width, weights, winners = integer(nobj), best_wcc = double(nobj),
            as.integer(nobj), as.integer(npoints), as.integer(ncodes), NAOK = TRUE, PACKAGE = "kelvara")
  no_unit(list(unit = out$winners, similarity = out$best_wcc))
}

# One phase of WCC_onlineSOM from the given codes. Only the outputs are kept: the list .C
# returns holds copies of every argument, the data's included. The library's "acors" are the
# rows' and codes' norms.
c_online <- function(data_by_row, codes_by_row, distances, setting, lags, nobj, npoints, ncodes) {
  out <- .C("WCC_onlineSOM", data_by_row, codes = codes_by_row, distances,
            c(setting$rate_first, setting$rate_last), setting$radius, lags$width, lags$weights,
            data_acors = double(nobj), code_acors = double(ncodes), changes = double(setting$passes),
            nobj, npoints, ncodes, setting$passes, NAOK = TRUE, PACKAGE = "kelvara")
  list(codes = out$codes, data_norms = out$data_acors, code_norms = out$code_acors,
       changes = out$changes)
}

# One phase of WCCXYF_Eucl or WCCXYF_Tani (the entry) from the given X and Y codes; only the
# outputs are kept.
c_xyf <- function(entry, x_by_row, y_by_row, codes, distances, setting, xweight, lags, nobj,
                  npx, npy, ncodes) {
  out <- .C(entry, x_by_row, y_by_row, xcodes = codes$xcodes, ycodes = codes$ycodes, distances,
            c(setting$rate_first, setting$rate_last), setting$radius, xweight, lags$width,
            lags$weights, data_acors = double(nobj), code_acors = double(ncodes),
            changes = double(2 * setting$passes), xdists = double(ncodes), ydists = double(ncodes),
            nobj, npx, npy, ncodes, setting$passes, NAOK = TRUE, PACKAGE = "kelvara")
  list(xcodes = out$xcodes, ycodes = out$ycodes, data_norms = out$data_acors,
       code_norms = out$code_acors, changes = out$changes)
}

# Rows scaled into a safe range by powers of two (missing values stay missing). A row whose largest magnitude lies outside
# [2^-128, 2^128] is multiplied by 2^e so that it comes near 1; the others are left alone. Products,
# sums and square roots scale exactly by powers of two, and a similarity divides a sum by the
# product of two norms, so it keeps its bits, except where the unscaled sums would overflow or
# underflow: those are the sums the scaling keeps in range. Scaling up is exact in two steps
# (2^1074 is not a double); scaling down is one product, rounded once.
scale_rows <- function(x) {
  magnitude <- abs(x)
  # a missing value is no magnitude: the row is scaled by the values it has
  if (anyNA(magnitude)) magnitude[is.na(magnitude)] <- 0
  peak <- magnitude[cbind(seq_len(nrow(x)), max.col(magnitude, "first"))]
  rm(magnitude)
  out <- which(peak > 0 & (peak < 2^-128 | peak > 2^128))
  if (!length(out)) return(x)
  e <- -floor(log2(peak[out]))
  down <- e < 0
  x[out[down], ] <- x[out[down], , drop = FALSE] * 2^e[down]
  up <- !down
  half <- e[up] %/% 2
  x[out[up], ] <- (x[out[up], , drop = FALSE] * 2^half) * 2^(e[up] - half)
  x
}

# The library's unit 0 (no code above similarity 0) as R keeps it: unit and similarity NA. The
# one place where that rule is written; everything R hands on holds NA.
no_unit <- function(fit) {
  none <- which(fit$unit == 0L)
  fit$unit[none] <- NA_integer_
  fit$similarity[none] <- NA_real_
  fit
}
