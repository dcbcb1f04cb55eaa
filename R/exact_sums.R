# Per-unit sums of rows that stay exact until they are rounded at the end, so that they come out the
# same, bit for bit, however the rows are split between workers and chunks and in whatever order
# the parts are added.
#
# Every value is cut into parts, one per level: sigma + r - sigma rounds the rest r to a multiple
# of ulp(sigma), the level's quantum, exactly, and r minus that part is exact too. The levels lie
# 'bits' binary digits apart, from one whose parts hold the largest magnitude of the data in
# 'bits' digits down to one whose quantum is at most the smallest ulp of any value, so that
# nothing is left over. A level's parts are whole multiples of its quantum of at most 'bits'
# digits, and 'bits' leaves room for the sum of every row of the data within 53 digits: every
# sum of the parts of one level, in any order and grouping, is exact. The levels of a sum are
# added at the end, from the largest, with the rounding errors of the additions kept and added
# last (within an ulp or two of the exact sum; the same bits whatever the partition).
#
# The method is error-free extraction onto fixed levels: ExtractVector of S. M. Rump, T. Ogita
# and S. Oishi, "Accurate floating-point summation part I: Faithful rounding", SIAM J. Sci.
# Comput. 31(1), 2008, with the extractor 1.5 * 2^e of J. Demmel and H. D. Nguyen's reproducible
# ("binned") summation, "Fast reproducible floating-point summation", ARITH 21, 2013, and
# "Parallel reproducible summation", IEEE Trans. Computers 64(7), 2015. Its ulp 2^(e - 52) is
# the level's quantum, and sigma + r stays within sigma's binade for a rest of either sign up to
# 2^(e - 1). As in AccSum, the levels are anchored at the largest magnitude of all the data
# (merged before any sum, so the same for every partition), not at exponents fixed in advance
# as in the binned form, and need no renormalisation, since no level ever takes more than nrows
# parts. Their spacing, bits = 52 - ceil(log2(nrows + 1)) (sum_levels), is AccSum's
# 53 - ceil(log2(n + 2)) for n values or one digit less: a rest below a level is at most half
# the quantum above, 2^(bits - 1) quanta, so nrows parts add up to less than 2^51 quanta, and a
# rest never passes 2^(e - 1). The levels are added at the end by Knuth's two-sum.

# The largest magnitude and the smallest non-zero one among some values: what each worker
# reports of its rows, merged by max and min into the same figures for any partition.
magnitude_range <- function(values) {
  magnitude <- abs(values)
  nonzero <- magnitude[magnitude > 0]
  c(largest = if (length(nonzero)) max(nonzero) else 0,
    smallest = if (length(nonzero)) min(nonzero) else 0)
}

merge_magnitude_ranges <- function(ranges) {
  largest <- max(vapply(ranges, `[[`, 0, "largest"))
  smallest <- vapply(ranges, `[[`, 0, "smallest")
  c(largest = largest, smallest = if (any(smallest > 0)) min(smallest[smallest > 0]) else 0)
}

# The levels for values within 'range' when at most 'nrows' of them are added: the sigma of each
# level, largest first. The exponents keep a digit of margin on both sides, since log2() may
# round up near a power of two.
sum_levels <- function(range, nrows) {
  bits <- 52 - ceiling(log2(nrows + 1))
  if (bits < 1) argument_error("data", "has too many rows (%.0f) for exact sums", nrows)
  if (range[["largest"]] == 0) return(1.5 * 2^52)          # all zero: one level, any quantum
  top <- floor(log2(range[["largest"]])) + 2               # 2^top above every magnitude
  if (top - bits + 53 > 1023) {
    argument_error("data", "holds magnitudes up to %g, too large to sum exactly", range[["largest"]])
  }
  lowest <- max(-1074, floor(log2(range[["smallest"]])) - 53)   # at most the smallest ulp
  first <- top - bits
  quanta <- seq(first, by = -bits, length.out = 1L + max(0, ceiling((first - lowest) / bits)))
  1.5 * 2^(pmax(quanta, -1074) + 52)
}

# The per-unit sums of the rows of 'rows' (a matrix, one row per pattern) by winner, level by
# level, added to 'sums' (a list of ncodes x ncol matrices, one per level): level_parts, each part
# added as add_level_part adds it.
add_level_sums <- function(sums, rows, winners, sigmas, used = seq_along(sigmas), kept = list()) {
  for (part in level_parts(rows, winners, sigmas, used, kept, nrow(sums[[1L]]))) {
    sums[[part$level]] <- add_level_part(sums[[part$level]], part)
  }
  sums
}

# One level's part (level_parts) added to that level's per-unit sums. (A pass adds its parts in
# place instead, share_sums: a matrix handed to a function is copied when it is changed.)
add_level_part <- function(total, part) {
  if (is.null(part$cells)) total[part$units, ] <- total[part$units, , drop = FALSE] + part$sums
  else total[part$cells] <- total[part$cells] + part$values
  total
}

# The per-unit sums of the parts of 'rows' (a matrix, one row per pattern) on the levels 'used',
# one list per level ('level'): the units that won rows ('units') and their sums ('sums', one row
# each), or, for a level kept, the cells of the ncodes x ncol sums its entries fall in ('cells')
# and their sums there ('values'). Rows without a winner (NA, or 0) are left out. Exact, so the
# chunks may come in any grouping. Only the levels 'used' are cut (chunk_levels: the others hold
# no part of these rows), and the last of them takes the rest whole: it is a multiple of that
# level's quantum, so it is the part the cut would give. 'kept' (level_cuts) holds, for the
# levels where few values have a part, those parts, cut once for the whole run: they are summed
# as they are, and the last level that is not kept takes the rest whole once the kept parts of
# the levels below it are taken out (the rest is exactly the sum of its parts, so what remains
# is exactly that level's part).
level_parts <- function(rows, winners, sigmas, used, kept, ncodes) {
  group <- replace(winners, is.na(winners), 0L)
  rest <- rows
  kept_levels <- as.integer(names(kept))
  cut <- setdiff(used, kept_levels)
  last_cut <- if (length(cut)) cut[length(cut)] else 0L
  parts <- vector("list", length(used))
  for (i in seq_along(used)) {
    k <- used[i]
    entries <- kept[[as.character(k)]]
    if (!is.null(entries)) {
      parts[[i]] <- c(list(level = k), entry_sums(entries, group, ncodes))
      if (k < last_cut) rest[entries$at] <- rest[entries$at] - entries$values
      next
    }
    if (k == last_cut) {
      for (below in kept[as.character(kept_levels[kept_levels > k])]) rest[below$at] <- rest[below$at] - below$values
      parts[[i]] <- c(list(level = k), sums_by_winner(rest, group))
      next
    }
    part <- (sigmas[k] + rest) - sigmas[k]
    rest <- rest - part
    parts[[i]] <- c(list(level = k), sums_by_winner(part, group))
  }
  parts
}

# The parts of 'rows' on the levels 'used' where fewer than one value in 32 has one: a list, by
# level number, of their positions in the matrix ('at'), rows, columns and values. Cut once per
# run (rows do not change), they spare every pass a cut and a sum over a matrix of zeros.
level_cuts <- function(rows, sigmas, used) {
  kept <- list()
  parts <- cut_levels(rows, sigmas, used)
  for (i in seq_along(used)) {
    part <- parts[[i]]
    parts[i] <- list(NULL)
    at <- which(part != 0)
    if (length(at) < length(part) %/% 32L) {
      kept[[as.character(used[i])]] <- list(at = at, rows = (at - 1L) %% nrow(rows) + 1L,
                                            columns = (at - 1L) %/% nrow(rows) + 1L, values = part[at])
    }
  }
  kept
}

# The parts of 'rows' on the levels 'used', a matrix per level in their order: each level's cut
# of the rest above it, the last taking the rest whole (as level_parts cuts them).
cut_levels <- function(rows, sigmas, used) {
  parts <- vector("list", length(used))
  rest <- rows
  for (i in seq_along(used)) {
    if (i == length(used)) {
      parts[[i]] <- rest
      break
    }
    part <- (sigmas[used[i]] + rest) - sigmas[used[i]]
    rest <- rest - part
    parts[[i]] <- part
  }
  parts
}

# The levels that hold a part of some value within 'range' (magnitude_range): none above the
# first whose half quantum the largest magnitude reaches (every part there rounds to 0), none
# below the first whose quantum is at most the smallest ulp of any value (the rest is taken whole
# there), with sum_levels' digit of margin.
chunk_levels <- function(sigmas, range) {
  if (range[["largest"]] == 0) return(integer(0))
  quanta <- sigmas / (1.5 * 2^52)
  lowest <- 2^max(-1074, floor(log2(range[["smallest"]])) - 53)
  last <- which(quanta <= lowest)[1L]
  if (is.na(last)) last <- length(sigmas)
  first <- which(range[["largest"]] >= quanta / 2)[1L]
  if (is.na(first) || first > last) first <- last
  first:last
}

# 'total' (one row per unit) with the rows of 'values' added to their winners' rows (sums_by_winner).
add_by_winner <- function(total, values, winners) {
  add_level_part(total, sums_by_winner(values, replace(winners, is.na(winners), 0L)))
}

# The rows of 'values' summed per winner ('group', 0 for none) by rowsum: the units won
# ('units') and their sums ('sums'); rows without a winner are left out.
sums_by_winner <- function(values, group) {
  by_winner <- rowsum(values, group, reorder = FALSE)
  units <- as.integer(rownames(by_winner))
  if (all(units > 0L)) return(list(units = units, sums = by_winner))
  won <- which(units > 0L)
  list(units = units[won], sums = by_winner[won, , drop = FALSE])
}

# The same for a few entries of a matrix of rows ('entries': their rows, columns and values):
# the cells of the ncodes x ncol sums they fall in ('cells') and their sums there ('values'),
# summed by rowsum per cell.
entry_sums <- function(entries, group, ncodes) {
  unit <- group[entries$rows]
  kept <- which(unit > 0L)
  if (!length(kept)) return(list(cells = numeric(0), values = numeric(0)))
  cells <- (entries$columns[kept] - 1) * ncodes + unit[kept]
  by_cell <- rowsum(entries$values[kept], cells, reorder = FALSE)
  list(cells = as.double(rownames(by_cell)), values = by_cell[, 1L])
}

# 'totals' (a list of 1 x 1 level sums) with 'values' added: only the levels their magnitudes
# reach are cut (chunk_levels, cut_levels), the last taking the rest whole, and each level's
# parts are summed by sum(), which is exact in any order, as every sum of one level's parts is.
add_level_total <- function(totals, values, sigmas) {
  reached <- chunk_levels(sigmas, magnitude_range(values))
  parts <- cut_levels(values, sigmas, reached)
  for (i in seq_along(reached)) totals[[reached[i]]] <- totals[[reached[i]]] + sum(parts[[i]])
  totals
}

zero_level_sums <- function(nlevels, ncodes, ncolumns) {
  rep(list(matrix(0, ncodes, ncolumns)), nlevels)
}

# The rounded sums: the levels added from the largest, each addition's rounding error found
# exactly (two-sum) and the errors added at the end. Levels of zeros (NULL) are passed over: adding
# them changes nothing.
round_level_sums <- function(sums) {
  sums <- sums[!vapply(sums, is.null, NA)]
  high <- sums[[1L]]
  low <- 0 * high
  for (k in seq_along(sums)[-1L]) {
    total <- high + sums[[k]]
    back <- total - high
    low <- low + ((high - (total - back)) + (sums[[k]] - back))
    high <- total
  }
  high + low
}
