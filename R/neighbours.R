# Neighbour similarity: how alike each unit's code is to the codes of the units around it on the
# grid. High inside a region of units that hold one kind of pattern, low on the ridges between
# such regions.

# Per unit, the mean over its grid neighbours v (each once, in ascending unit order; on a torus
# the wrapped ones too) of the WCC similarity S(code u, code v) / (A(v) * A(u)), formed as
# wccassign forms it: the library's cross-correlation sum over the product of the two norms. The
# similarities are added in that order in double precision and the total divided by their number,
# so the result is fixed bit for bit. A unit without neighbours (a 1 x 1 map) gets NA.
neighbour_similarity <- function(map) {
  map <- check_map(map)
  codes <- map$codes
  norms <- map$code_norms
  neighbours <- neighbour_units(map$grid)
  result <- rep(NA_real_, nrow(codes))
  for (u in seq_len(nrow(codes))) {
    others <- setdiff(which(neighbours[u, ]), u)
    if (!length(others)) next
    total <- 0
    for (v in others) {
      total <- total + c_crosscorr(codes[u, ], codes[v, ], map$weights, map$width) / (norms[v] * norms[u])
    }
    result[u] <- total / length(others)
  }
  result
}
