# The library's entry points, called by name through .C. Pattern matrices travel to the library
# one pattern after another, so an R matrix with one pattern per row is passed as t(m).
# Arguments reaching these functions have been checked.

c_norms <- function(x, weights, width) c_norms_by_row(as.double(t(x)), nrow(x), ncol(x), weights, width)

# The same from the rows one after another (as.double(t(x))), for callers that hold them already.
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
  nobj <- length(x_norms)
  out <- .C("wccassign", x_by_row, x_norms, as.double(t(codes)), as.double(code_norms),
            width, weights, winners = integer(nobj), best_wcc = double(nobj),
            as.integer(nobj), as.integer(npoints), nrow(codes), NAOK = TRUE, PACKAGE = "kelvara")
  list(unit = out$winners, similarity = out$best_wcc)
}

# .C takes vectors of fewer than 2^31 elements, so long matrices go to the library in chunks of
# rows: the row numbers of each chunk, in order.
default_chunk_rows <- function(npoints) max(1L, as.integer(floor(max_c_length / npoints)))

row_chunks <- function(n, chunk_rows) {
  lapply(seq.int(1, n, by = chunk_rows), function(first) first:min(n, first + chunk_rows - 1))
}

# Norms of the rows of a matrix of any length.
chunked_norms <- function(x, weights, width) {
  chunks <- row_chunks(nrow(x), default_chunk_rows(ncol(x)))
  unlist(lapply(chunks, function(rows) c_norms(x[rows, , drop = FALSE], weights, width)))
}
