# Rows assigned to codes, the engine of mapping and of every trainer's final assignment: the
# norms of rows in chunks and the power-of-two scaling rule, what rows are assigned against, long
# runs of rows in pieces, a chunk of rows (with rows out of range, and rows that miss values
# against masked codes), and the fits of chunks bound together.

# Norms of the rows of x, as the library computes them; long matrices go in chunks of rows, so
# that the copies made for .C stay within the chunk budget.
row_norms <- function(x, weights, width) {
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

# Rows scaled into a safe range by powers of two (missing values stay missing). A row whose
# largest magnitude lies outside [2^-128, 2^128] is multiplied by 2^e so that it comes near 1; the
# others are left alone. Products, sums and square roots scale exactly by powers of two, and a
# similarity divides a sum by the product of two norms, so it keeps its bits, except where the
# unscaled sums would overflow or underflow: those are the sums the scaling keeps in range.
# Scaling up is exact in two steps (2^1074 is not a double); scaling down is one product, rounded
# once.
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

# What rows are assigned against: the codes transposed once (or as a caller already holds them
# by row), their norms and the window.
assignment_target <- function(codes, code_norms, weights, width, codes_by_row = as.double(t(codes))) {
  list(codes_by_row = codes_by_row, code_norms = as.double(code_norms), ncodes = nrow(codes),
       npoints = ncol(codes), weights = weights, width = width)
}

# Each row's winning unit and similarity for rows laid out one after another (by_row), against a
# target, size rows per call: the mapping rule's (a caller that assigns many small groups against
# targets of one shape works it out once).
assign_in_pieces <- function(by_row, norms, target,
                             size = mapping_chunk_rows(target$npoints, target$ncodes, target$width)) {
  npoints <- target$npoints
  assign <- function(x_by_row, x_norms) {
    c_assign_by_row(x_by_row, x_norms, target$codes_by_row, target$code_norms, target$ncodes,
                    target$weights, target$width, npoints)
  }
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

# What every chunk is assigned against: the codes, each scaled into range like the rows
# (scale_rows), transposed once, with their norms and the window. For codes in range (all that
# training makes) these are the codes and norms given; the codes are kept too, for the rows that
# miss values.
mapping_target <- function(codes, code_norms, weights, width) {
  scaled <- scale_rows(codes)
  if (!identical(scaled, codes)) code_norms <- row_norms(scaled, weights, width)
  c(assignment_target(scaled, code_norms, weights, width), list(codes = scaled))
}

# Norms with which the library's sums lose nothing to underflow or overflow.
norms_in_range <- function(norms) is.finite(norms) & norms >= 2^-100 & norms <= 2^100

# One chunk of rows: the rows that miss values are assigned against codes masked at the
# positions they miss (missing.R), through the screen of masked_search.R or, for second-best
# units, group by group of the positions they miss; the others as they are. The fit says
# whether the chunk missed values (missing), so that the caller need not look again, and whether
# it held Inf or -Inf (infinite): complete rows show that in their norms, and a chunk that misses
# values is looked over for it first (such a chunk is not mapped: every unit NA).
# The rows' norms come first: a row that misses a value has norm NaN (NA and NaN pass through
# every product and sum), so a chunk whose norms are all numbers misses none and is not looked
# over for missing values again.
assign_chunk <- function(rows, target, second = FALSE) {
  laid_out <- rows_laid_out(rows, target)
  missing <- anyNA(laid_out$norms) && has_missing(rows)
  if (!missing) return(c(assign_complete_chunk(rows, target, second, laid_out), list(missing = FALSE)))
  rm(laid_out)
  if (!all_finite_or_missing(rows)) {
    none <- rep(NA_integer_, nrow(rows))
    return(list(unit = none, similarity = rep(NA_real_, nrow(rows)), second = if (second) none,
                missing = TRUE, infinite = TRUE))
  }
  fit <- if (!second) assign_by_masks(rows, target) else
    assign_missing_chunk(zero_missing(rows), missing_groups(rows), target)
  fit$missing <- TRUE
  fit
}

# A chunk of rows (missing values 0) whose rows in 'groups' miss values, with second-best units.
assign_missing_chunk <- function(rows, groups, target) {
  by_missing_group(nrow(rows), groups, function(members, positions) {
    masked <- masked_assignment_target(target, positions)
    assign_complete_chunk(rows[members, , drop = FALSE], masked, TRUE)
  })
}

# One chunk of rows that miss no value: their norms, then wccassign against the target. Rows
# whose norm lies outside [2^-100, 2^100] are handed to scale_rows (a row that it would scale has its largest
# value outside [2^-128, 2^128], so its norm lies outside that range too); the others reach
# the library as they are. Rows whose norm is still 0 or not finite (all-zero rows) get NaN norms, so no unit can
# win them; rows that no unit wins get unit NA and similarity NA. With second = TRUE each row's
# second-best unit is found too: the rows won by unit u are assigned again with u's norm set to
# NaN, which keeps it from winning, so the library finds the best of the other units. The chunk
# is transposed once; that copy and the one .C makes of it are all the chunk adds. The fit says
# whether a row held Inf or -Inf (infinite): such a row's norm is out of range. A caller that
# has laid the rows out already (rows_laid_out) passes them.
assign_complete_chunk <- function(rows, target, second = FALSE, laid_out = rows_laid_out(rows, target)) {
  npoints <- ncol(rows)
  by_row <- laid_out$by_row
  norms <- laid_out$norms
  rm(laid_out)
  odd <- which(!norms_in_range(norms))
  infinite <- FALSE
  if (length(odd)) {
    infinite <- any(is.infinite(rows[odd, , drop = FALSE]))
    scaled <- scale_rows(rows[odd, , drop = FALSE])
    norms[odd] <- row_norms(scaled, target$weights, target$width)
    by_row[row_values(odd, npoints)] <- t(scaled)
    norms[!(is.finite(norms) & norms > 0)] <- NaN
  }
  fit <- assign_in_pieces(by_row, norms, target)
  none <- is.na(fit$unit)
  if (second) {
    fit$second <- rep(NA_integer_, length(norms))
    for (u in unique(fit$unit[!none])) {
      won <- which(fit$unit == u)
      others <- target
      others$code_norms[u] <- NaN
      won_by_row <- if (length(won) == length(norms)) by_row else
        by_row[row_values(won, npoints)]
      fit$second[won] <- assign_in_pieces(won_by_row, norms[won], others)$unit
    }
  }
  fit$infinite <- infinite
  fit
}

# A chunk of rows laid out one after another for the library (by_row: the chunk transposed, as
# doubles) and their norms against the target's window.
rows_laid_out <- function(rows, target) {
  by_row <- t(rows)
  dim(by_row) <- NULL
  if (!is.double(by_row)) by_row <- as.double(by_row)
  list(by_row = by_row,
       norms = c_norms_by_row(by_row, nrow(rows), ncol(rows), target$weights, target$width))
}

# The assignment target for rows that miss the given positions: the codes with those positions
# left out and the norms of what remains. The target's codes, laid out one after another, are
# masked where they lie: one copy of them, and their norms in one call, as row_norms gives them
# for the masked codes.
masked_assignment_target <- function(target, positions) {
  if (!length(positions)) return(target)
  npoints <- target$npoints
  by_row <- target$codes_by_row
  by_row[positions + rep((seq_len(target$ncodes) - 1) * npoints, each = length(positions))] <- 0
  target$codes_by_row <- by_row
  target$code_norms <- c_norms_by_row(by_row, target$ncodes, npoints, target$weights, target$width)
  target
}

# Units and similarities of a chunk of rows that miss values: the complete rows as
# assign_complete_chunk assigns them; the others, brought into range (scale_rows), against the
# codes masked at their positions. The rows' norms come from one library call for the chunk; the
# screen (screen_masked_rows) then decides most rows at once, and each group of the rows it
# leaves, rows that miss the same positions, costs one masked copy of the codes, their norms and
# one assignment. Either way the winners and bits are those of assign_complete_chunk against the
# masked target.
assign_by_masks <- function(rows, target) {
  npoints <- target$npoints
  missing <- is.na(rows)
  counts <- .rowSums(missing, nrow(rows), npoints)
  masked <- which(counts > 0)
  complete <- which(counts == 0)
  fit <- list(unit = rep(NA_integer_, nrow(rows)), similarity = rep(NA_real_, nrow(rows)))
  if (length(complete)) {
    found <- assign_complete_chunk(rows[complete, , drop = FALSE], target)
    fit$unit[complete] <- found$unit
    fit$similarity[complete] <- found$similarity
  }
  gaps <- scale_rows(zero_missing(rows[masked, , drop = FALSE]))
  by_row <- as.double(t(gaps))
  norms <- c_norms_by_row(by_row, length(masked), npoints, target$weights, target$width)
  norms[!(is.finite(norms) & norms > 0)] <- NaN
  missing <- missing[masked, , drop = FALSE]
  # rows whose positions many rows share go by groups: one masked copy of the codes serves them
  shared <- shared_masks(missing)
  alone <- setdiff(seq_along(masked), shared)
  unit <- rep(NA_integer_, length(masked))
  similarity <- rep(NA_real_, length(masked))
  left <- shared
  if (length(alone)) {
    found <- screen_masked_rows(gaps[alone, , drop = FALSE], missing[alone, , drop = FALSE], norms[alone], target)
    unit[alone] <- found$unit
    similarity[alone] <- found$similarity
    left <- sort(c(shared, alone[found$undecided]))
  }
  if (length(left)) {
    size <- mapping_chunk_rows(npoints, target$ncodes, target$width)
    collect <- garbage_collector()
    for (group in missing_groups(rows[masked[left], , drop = FALSE])) {
      at <- left[group$rows]
      found <- assign_in_pieces(by_row[row_values(at, npoints)], norms[at],
                                masked_assignment_target(target, group$positions), size)
      unit[at] <- found$unit
      similarity[at] <- found$similarity
      # the masked codes, their index and .C's copies; the group's rows, their index and copies
      collect(8 * 4 * (as.double(target$ncodes) * npoints + length(at) * npoints))
    }
  }
  fit$unit[masked] <- unit
  fit$similarity[masked] <- similarity
  fit
}
