# Exact sums of doubles, written out plainly, to hold the batch trainer's per-unit sums to.

# a + b as the rounded sum and its exact rounding error
two_sum <- function(a, b) {
  s <- a + b
  back <- s - a
  c(s, (a - (s - back)) + (b - back))
}

# The sum of 'values' as an expansion: terms that add up to the exact sum, each added to the
# expansion kept so far one term at a time (every step exact), then the terms added from the
# smallest magnitude, the first term to round being the largest.
exact_sum <- function(values) {
  terms <- numeric()
  for (v in values) {
    carry <- v
    kept <- numeric()
    for (t in terms) {
      pair <- two_sum(carry, t)
      carry <- pair[1L]
      if (pair[2L] != 0) kept <- c(kept, pair[2L])
    }
    terms <- c(kept, carry)
  }
  terms <- terms[order(abs(terms))]
  total <- 0
  for (t in terms) total <- total + t
  total
}

# Column sums of the rows of x, each exact until one rounding.
exact_column_sums <- function(x) apply(x, 2L, exact_sum)

# The level sums of several pieces of the rows, added level by level, as the caller merges its
# workers' sums: exact, so the order of the pieces does not matter. A level that is NULL holds
# zeros.
merge_level_sums <- function(parts) {
  Reduce(function(a, b) Map(function(x, y) if (is.null(x)) y else if (is.null(y)) x else x + y, a, b), parts)
}
