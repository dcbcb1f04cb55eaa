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
# level, added to 'sums' (a list of ncodes x ncol matrices, one per level, or NULL to start);
# rows without a winner (NA, or 0) are left out. Exact, so the chunks may come in any grouping.
add_level_sums <- function(sums, rows, winners, sigmas) {
  rest <- rows
  for (k in seq_along(sigmas)) {
    part <- (sigmas[k] + rest) - sigmas[k]
    rest <- rest - part
    sums[[k]] <- add_by_winner(sums[[k]], part, winners)
  }
  sums
}

# 'total' (one row per unit) with the rows of 'values' added to their winners' rows, each
# winner's rows summed by rowsum first; rows without a winner (NA, or 0) are left out.
add_by_winner <- function(total, values, winners) {
  by_winner <- rowsum(values, replace(winners, is.na(winners), 0L), reorder = TRUE)
  units <- as.integer(rownames(by_winner))
  won <- which(units > 0L)
  total[units[won], ] <- total[units[won], , drop = FALSE] + by_winner[won, , drop = FALSE]
  total
}

zero_level_sums <- function(nlevels, ncodes, ncolumns) {
  rep(list(matrix(0, ncodes, ncolumns)), nlevels)
}

# The level sums of several workers, added: exact, so the order of the workers does not matter.
merge_level_sums <- function(parts) {
  Reduce(function(a, b) Map(`+`, a, b), parts)
}

# The rounded sums: the levels added from the largest, each addition's rounding error found
# exactly (two-sum) and the errors added at the end.
round_level_sums <- function(sums) {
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
