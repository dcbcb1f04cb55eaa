# The library's entry points, called by name through .C. Pattern matrices travel to the library
# one pattern after another, so an R matrix with one pattern per row is passed as t(m).
# Arguments reaching these functions have been checked.

# Norms of the rows of x, as the library computes them; long matrices go in chunks of rows, so
# that the copies made for .C stay within the chunk budget.
c_norms <- function(x, weights, width) {
  if (nrow(x) <= budget_rows(ncol(x))) return(c_norms_by_row(as.double(t(x)), nrow(x), ncol(x), weights, width))
  chunks <- row_chunks(nrow(x), budget_rows(ncol(x)))
  norms <- cluster_apply(NULL, length(chunks), function(i) x[chunks[[i]], , drop = FALSE],
                         function(rows) c_norms_by_row(as.double(t(rows)), nrow(rows), ncol(rows), weights, width))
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

# Winning code (1-based, 0 when no similarity is above 0) and its similarity for every row of
# x; x_by_row is as.double(t(x)), passed in so callers that loop over codes transpose it once.
c_assign <- function(x_by_row, x_norms, codes, code_norms, weights, width, npoints) {
  c_assign_by_row(x_by_row, x_norms, as.double(t(codes)), as.double(code_norms), nrow(codes),
                  weights, width, npoints)
}

# The same with the codes transposed already (codes_by_row = as.double(t(codes))).
c_assign_by_row <- function(x_by_row, x_norms, codes_by_row, code_norms, ncodes, weights, width,
                            npoints) {
  nobj <- length(x_norms)
  out <- .C("wccassign", x_by_row, x_norms, codes_by_row, code_norms,
            width, weights, winners = integer(nobj), best_wcc = double(nobj),
            as.integer(nobj), as.integer(npoints), as.integer(ncodes), NAOK = TRUE, PACKAGE = "kelvara")
  list(unit = out$winners, similarity = out$best_wcc)
}

# .C takes vectors of fewer than 2^31 elements, so long matrices go to the library in chunks of
# rows: the row numbers of each chunk, in order.
default_chunk_rows <- function(npoints) max(1L, as.integer(floor(max_c_length / npoints)))

row_chunks <- function(n, chunk_rows) {
  lapply(seq.int(1, n, by = chunk_rows), function(first) first:min(n, first + chunk_rows - 1))
}

# The memory that one chunk of rows may take, in bytes, counting its four copies (the rows cut
# from the data, their transpose, the copy .C makes, and the garbage of the chunk before):
# options(kelvara.chunk_memory = bytes), 64 MB by default.
default_chunk_memory <- 2^26

chunk_memory <- function() {
  bytes <- getOption("kelvara.chunk_memory", default_chunk_memory)
  if (!is.numeric(bytes) || length(bytes) != 1L || !is.finite(bytes) || bytes < 2^20) {
    argument_error("options(kelvara.chunk_memory)", "must be one number of bytes, at least 1048576 (1 MB)")
  }
  bytes
}

# Rows per chunk within the memory budget, and below the .C limit.
budget_rows <- function(npoints) {
  rows <- floor(chunk_memory() / (4 * 8 * as.double(npoints)))
  as.integer(max(1, min(rows, default_chunk_rows(npoints))))
}

# Rows per mapping chunk: within the memory budget, and few enough that one .C call makes about
# 2^28 multiply-adds (a fraction of a second), so an interrupt between chunks is seen soon.
mapping_chunk_rows <- function(npoints, ncodes, width) {
  work <- as.double(ncodes) * npoints * (2 * width - 1)
  as.integer(max(1, min(budget_rows(npoints), floor(2^28 / work))))
}

# Rows scaled into a safe range by powers of two. A row whose largest magnitude lies outside
# [2^-128, 2^128] is multiplied by 2^e so that it comes near 1; the others are left alone. Products,
# sums and square roots scale exactly by powers of two, and a similarity divides a sum by the
# product of two norms, so it keeps its bits, except where the unscaled sums would overflow or
# underflow: those are the sums the scaling keeps in range. Scaling up is exact in two steps
# (2^1074 is not a double); scaling down is one product, rounded once.
scale_rows <- function(x) {
  magnitude <- abs(x)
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

# The library's unit 0 (no code above similarity 0) as a map keeps it: unit and similarity NA.
no_unit <- function(fit) {
  none <- fit$unit == 0L
  fit$unit[none] <- NA_integer_
  fit$similarity[none] <- NA_real_
  fit
}
