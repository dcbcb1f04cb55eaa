# The library's entry points, called by name through .C. Pattern matrices travel to the library
# one pattern after another, so an R matrix with one pattern per row is passed as t(m).
# Arguments reaching these functions have been checked.

c_norms <- function(x, weights, width) {
  .C("wacdists", as.double(t(x)), nrow(x), ncol(x), weights, width,
     results = double(nrow(x)), NAOK = TRUE, PACKAGE = "kelvara")$results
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
