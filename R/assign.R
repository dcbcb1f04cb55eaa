# Rows assigned to codes: what they are assigned against, and long runs of rows in pieces.

# What rows are assigned against: the codes transposed once (or as a caller already holds them
# by row), their norms and the window.
assignment_target <- function(codes, code_norms, weights, width, codes_by_row = as.double(t(codes))) {
  list(codes_by_row = codes_by_row, code_norms = as.double(code_norms), ncodes = nrow(codes),
       npoints = ncol(codes), weights = weights, width = width)
}

# Each row's winning unit and similarity for rows laid out one after another (by_row), against a
# target.
assign_in_pieces <- function(by_row, norms, target) {
  npoints <- target$npoints
  assign <- function(x_by_row, x_norms) {
    c_assign_by_row(x_by_row, x_norms, target$codes_by_row, target$code_norms, target$ncodes,
                    target$weights, target$width, npoints)
  }
  size <- mapping_chunk_rows(npoints, target$ncodes, target$width)
  if (size >= length(norms)) return(assign(by_row, norms))
  chunks <- row_chunks(length(norms), size)
  parts <- vector("list", length(chunks))
  collect <- garbage_collector()
  for (k in seq_along(chunks)) {
    rows <- chunks[[k]]
    values <- seq.int((rows[1L] - 1) * npoints + 1, rows[length(rows)] * npoints)
    parts[[k]] <- assign(by_row[values], norms[rows])
    # the value indices, the slice and .C's copy of it
    collect(3 * 8 * length(values))
  }
  bind_fits(parts)
}

# The fits of consecutive chunks of rows as one fit: each field (by default unit and similarity)
# bound in the chunks' order.
bind_fits <- function(parts, fields = c("unit", "similarity")) {
  stats::setNames(lapply(fields, function(field) unlist(lapply(parts, `[[`, field))), fields)
}
