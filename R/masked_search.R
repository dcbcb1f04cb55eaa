# Rows that each miss their own positions, assigned without a masked copy of the codes per set of
# positions: a screen in R bounds every row's masked similarity to every code, and only the
# codes that can win (the finalists) get the library's exact similarity, put together here in
# the library's own order of operations. The winner and its similarity are those of wccassign
# against the codes masked at the row's positions, ties included.
#
# Notation: x the row with its missing positions 0 (scaled as assign_by_masks scales it), m its
# missing positions, c a code, c_m the code with m set to 0, n = npoints, w = width, u = 2^-53,
# W the band matrix of the weights, Wsum = 1 + 2 (|w_1| + ... + |w_{w-1}|), ||v|| the 2-norm,
# Q(v) = v' W v exactly, A_v the library's norm fl(sqrt(S_ref(v, v))) and M the most positions
# any row of the block misses. The library's similarity is s = fl(S / fl(A_c_m A_x)), S the
# kernel's sum S_ref(x, c_m). gamma(k) = k u / (1 - k u) <= 1.01 k u here.
#  1. The kernel's S: each product x[a] c_m[b] passes through one multiplication, at most n - 1
#     additions of its lag sum, one multiplication by its weight and at most 2 w - 2 additions
#     of the total, so |S - x' W c_m| <= gamma(n + 2 w) T, T = |x|' |W| |c_m| <= Wsum ||x|| ||c||
#     (the 2-norm of a symmetric matrix is at most its largest row sum).
#  2. The estimate N = fl(x . (W c)) - fl(sum over b in m of (W x)_b c_b), as x' W c_m = x' W c
#     minus the terms of c at m. W c (band_product) rounds each term at most 2 w - 1 times, the
#     dot (any order, fused or not, as a BLAS forms each entry of a product by sums of products;
#     a Strassen-like product would need a bound of its own) at most n times more: within
#     gamma(n + 2 w) Wsum ||x|| ||c||.
#     Each (W x)_b c_b term rounds at most 2 w times and their sum at most M - 1 times: within
#     gamma(2 w + M) Wsum ||x|| ||c||. The last subtraction rounds once a value below
#     2.1 Wsum ||x|| ||c||. So |S - N| <= 1.01 (3 n + 6 w + M + 3) u Wsum ||x|| ||c||.
#  3. The masked code's Q(c_m) = Q(c) - sum over b in m of (2 c_b (W c)_b - c_b^2)
#     + 2 sum over d >= 1 of w_d (sum over b, b + d in m of c_b c_(b + d)). Q(c) is estimated as
#     fl(c . fl(W c)) (within gamma(n + 2 w + 1) Wsum ||c||^2), each term of the correction rounds
#     at most 2 w + 1 times and their sum (at most M w terms, of absolute sum at most
#     4 Wsum ||c||^2) at most M w times; the last subtraction rounds a value below
#     5.1 Wsum ||c||^2. The library's S_ref(c_m, c_m) is within gamma(n + 2 w + 2) Wsum ||c||^2 of
#     Q(c_m) (as 1). So |S_ref(c_m, c_m) - Q~| <= 1.01 (2 n + 12 w + 4 M w + 20) u Wsum ||c||^2.
#  4. Both bounds are doubled (below): the norms ||x||, ||c|| are computed with relative errors
#     below (n + 2) u, and N +- e, Q~ +- E round once more, by at most u (|N| + e) <= e / 10
#     (as e >= 21 u Wsum ||x|| ||c||) and likewise E / 10; doubling takes all of them up.
#     Gradual underflow adds at most 2^-1075 to a rounded product, carried on times a weight or,
#     for a term of W c or W x, times a value of x or c: at most (n w Wsum + 2 w sqrt(n) (||x|| +
#     ||c||)) 2^-1075 in all, far below the doubling's margin, as in range (2^-900 <= ||x||^2,
#     ||c||^2 <= 2^900) gives u Wsum ||x|| ||c|| >= 2^-953 Wsum and >= 2^-503 max(||x||, ||c||),
#     and likewise for Q~ with ||c||^2. The absolute 2^-1000 adds to that margin.
#  5. So S lies in [lo, hi] = [N - e, N + e] and S_ref(c_m, c_m) in [q_lo, q_hi] =
#     [Q~ - E, Q~ + E], as computed. With q_lo > 0, a correctly rounded square root is monotone,
#     so a_lo = fl(sqrt(q_lo)) <= A_c_m <= a_hi = fl(sqrt(q_hi)), and the divisor
#     d = fl(A_c_m A_x) lies in [d_lo, d_hi] = [fl(a_lo A_x), fl(a_hi A_x)] (A_x > 0 is the norm
#     passed to the library). A rounded quotient is monotone in its dividend, and in its divisor
#     for a dividend of one sign, so s <= fl(hi / d_lo) for hi >= 0 and <= fl(hi / d_hi) for
#     hi < 0; s >= fl(lo / d_hi) for lo >= 0 and >= fl(lo / d_lo) for lo < 0. These are the same
#     operations as the library's on the bounds, so R computes them exactly.
# A code whose upper bound is below the largest lower bound of the row's codes has a similarity
# below another code's and cannot win; one whose upper bound is at most 0 cannot pass the
# library's strict test from 0. Every other code, and every code whose bounds are not finite
# (q_lo <= 0, a code out of range), is a finalist. A row with more than masked_finalists
# finalists, or out of range, is left to the caller (undecided).

# Finalists a row may have before it goes to the search by groups of positions.
masked_finalists <- 16

# Rows that miss the same positions as at least this many rows of their chunk go by groups: a
# group costs about as much as six rows through the screen.
masked_group_rows <- 8

# The rows (of a matrix of missing positions) whose positions at least masked_group_rows rows
# share, found by a projection of each row's positions (rows that share positions share it; rows
# that share a projection alone only take the search by groups, which is exact too).
shared_masks <- function(missing) {
  projection <- drop(missing %*% sqrt(seq_len(ncol(missing))))
  first <- match(projection, projection)
  which(tabulate(first, length(first))[first] >= masked_group_rows)
}

# Multiply-adds of the screen's correction matrices per block of rows (positions missing x width x
# codes): 32 MB a matrix.
masked_screen_values <- 2^22

# W m for every pattern (row) of m: m[i] plus, for each lag k, weights[k + 1] * m[i + k] and
# weights[k + 1] * m[i - k], terms outside the pattern left out (rounded in this order; the
# screen bounds it).
band_product <- function(m, weights, width) {
  n <- ncol(m)
  out <- m
  for (k in seq_len(min(width, n) - 1L)) {
    ahead <- (k + 1L):n
    behind <- seq_len(n - k)
    out[, behind] <- out[, behind, drop = FALSE] + weights[k + 1L] * m[, ahead, drop = FALSE]
    out[, ahead] <- out[, ahead, drop = FALSE] + weights[k + 1L] * m[, behind, drop = FALSE]
  }
  out
}

# The kernel's S(x[i, ], y[i, ]) for every row i of x and y, in its order: the lag-0 sum, then for
# each lag k the forward sum (x[j] y[j + k]) and the backward sum (x[j + k] y[j]), each from 0 over
# j ascending, added to the total times weights[k + 1], forward first.
kernel_sums <- function(x, y, weights, width) {
  n <- ncol(x)
  # the columns cut once: each step then reads two of them
  x <- lapply(seq_len(n), function(j) x[, j])
  y <- lapply(seq_len(n), function(j) y[, j])
  total <- 0
  for (j in seq_len(n)) total <- total + x[[j]] * y[[j]]
  for (k in seq_len(width - 1L)) {
    forward <- 0
    backward <- 0
    for (j in seq_len(max(0L, n - k))) {
      forward <- forward + x[[j]] * y[[j + k]]
      backward <- backward + x[[j + k]] * y[[j]]
    }
    total <- total + forward * weights[k + 1L]
    total <- total + backward * weights[k + 1L]
  }
  total
}

# Units and similarities of rows that miss values (x, their missing positions 0 and brought into
# range; missing, which positions; norms, the library's norms of x, NaN where a row has none)
# against a mapping target: list(unit, similarity, undecided), undecided the rows left to the
# search by groups (their unit and similarity NA here). Blocks of rows keep the correction
# matrices within masked_screen_values.
screen_masked_rows <- function(x, missing, norms, target) {
  counts <- .rowSums(missing, nrow(missing), ncol(missing))
  per_row <- pmax(1, counts) * target$width * target$ncodes
  block <- cumsum(per_row) %/% masked_screen_values
  codes <- screen_codes(target)
  parts <- lapply(split(seq_len(nrow(x)), block), function(rows) {
    found <- screen_block(x[rows, , drop = FALSE], missing[rows, , drop = FALSE], norms[rows], codes, target)
    list(pairs = cbind(rows[found$pairs[, 1L]], found$pairs[, 2L]), undecided = rows[found$undecided])
  })
  # the finalists of every block at once: the exact sums' steps then each cover all the rows
  pairs <- do.call(rbind, lapply(parts, `[[`, "pairs"))
  c(exact_finalists(x, missing, norms, codes$codes, pairs, target),
    list(undecided = unlist(lapply(parts, `[[`, "undecided"))))
}

# What the screen needs of the target's codes: the codes, W c, Q(c) estimated, the 2-norms, and
# which codes are in range.
screen_codes <- function(target) {
  codes <- target$codes
  banded <- band_product(codes, target$weights, target$width)
  squares <- .rowSums(codes * codes, nrow(codes), ncol(codes))
  list(codes = codes, by_position = t(codes), banded_by_position = t(banded),
       q = .rowSums(codes * banded, nrow(codes), ncol(codes)), norms = sqrt(squares),
       in_range = is.finite(squares) & squares >= 2^-900 & squares <= 2^900,
       copies = repeated_codes(codes))
}

# The codes equal value for value (== , so 0 and -0 alike) to an earlier code: their sums and norms
# are the earlier code's, bit for bit. Codes with equal projections are the candidates.
repeated_codes <- function(codes) {
  projection <- drop(codes %*% sqrt(seq_len(ncol(codes))))
  first <- match(projection, projection)
  candidates <- which(first < seq_along(first))
  same <- vapply(candidates, function(i) all(codes[i, ] == codes[first[i], ]), NA)
  candidates[same]
}

# A block of rows through the screen: each row's finalists (pairs, a row and a code in each row of
# the matrix) and the rows it leaves to the search by groups.
screen_block <- function(x, missing, norms, codes, target) {
  nrows <- nrow(x)
  ncodes <- target$ncodes
  bounds <- masked_bounds(x, missing, norms, codes, target)
  high <- bounds$high
  bounded <- is.finite(high)
  # the lower bound of the code with the highest upper bound: a similarity that some code reaches
  top <- cbind(seq_len(nrows), max.col(replace(high, !bounded, -Inf), "first"))
  floor_low <- lower_bounds(parts_at(bounds$parts, (top[, 2L] - 1) * nrows + top[, 1L]))
  floor_low[!(is.finite(floor_low) & bounded[top])] <- -Inf
  finalist <- !bounded | (high >= floor_low & high > 0)
  # a code equal to an earlier one has its similarity, so it cannot pass the strict test after it
  finalist[, codes$copies] <- FALSE
  # rows without a norm resemble no code; rows out of range go to the search by groups
  no_norm <- !is.finite(norms)
  finalists <- .rowSums(finalist, nrows, ncodes)
  undecided <- which(!no_norm & (finalists > masked_finalists | !bounds$row_in_range))
  finalist[c(which(no_norm), undecided), ] <- FALSE
  list(pairs = which(finalist, arr.ind = TRUE), undecided = undecided)
}

# Upper bounds on the library's similarity of each row of x to each code (rows by codes; NaN or
# infinite where the proof gives none), the parts that lower_bounds needs, and which rows are in
# range.
masked_bounds <- function(x, missing, norms, codes, target) {
  weights <- target$weights
  width <- target$width
  n <- ncol(x)
  nrows <- nrow(x)
  ncodes <- target$ncodes
  at <- which(missing, arr.ind = TRUE)
  row <- at[, 1L]
  position <- at[, 2L]
  # (W x) at each missing position (x is 0 there)
  banded_x <- numeric(length(row))
  for (k in seq_len(min(width, n) - 1L)) {
    for (other in list(position + k, position - k)) {
      inside <- other >= 1L & other <= n
      banded_x[inside] <- banded_x[inside] + weights[k + 1L] * x[cbind(row[inside], other[inside])]
    }
  }
  by_position <- codes$by_position
  estimate <- x %*% codes$banded_by_position - by_row_sums(banded_x * by_position[position, , drop = FALSE], row, nrows)
  # Q(c_m) estimated: the terms at m, then the pairs of missing positions d apart
  terms <- by_position[position, , drop = FALSE] *
    (2 * codes$banded_by_position[position, , drop = FALSE] - by_position[position, , drop = FALSE])
  correction <- by_row_sums(terms, row, nrows)
  for (d in seq_len(min(width, n) - 1L)) {
    pair <- which(position + d <= n)
    pair <- pair[missing[cbind(row[pair], position[pair] + d)]]
    if (!length(pair)) next
    products <- (-2 * weights[d + 1L]) * by_position[position[pair], , drop = FALSE] *
      by_position[position[pair] + d, , drop = FALSE]
    correction <- correction + by_row_sums(products, row[pair], nrows)
  }
  squares_estimate <- matrix(codes$q, nrows, ncodes, byrow = TRUE) - correction
  # the bounds of the proof, doubled
  wsum <- window_sum(weights, width)
  most <- max(tabulate(row, nrows))
  row_norms_2 <- sqrt(.rowSums(x * x, nrows, n))
  e <- 2 * 1.01 * (3 * n + 6 * width + most + 3) * 2^-53 * wsum * outer(row_norms_2, codes$norms) + 2^-1000
  big <- 2 * 1.01 * (2 * n + 12 * width + 4 * most * width + 20) * 2^-53 * wsum * codes$norms^2 + 2^-1000
  parts <- list(estimate = estimate, e = e, squares = squares_estimate,
                big = rep(big, each = nrows), norms = rep(norms, ncodes))
  high <- upper_bounds(parts)
  high[, !codes$in_range] <- NaN
  row_squares <- row_norms_2^2
  list(high = high, parts = parts, row_in_range = row_squares >= 2^-900 & row_squares <= 2^900)
}

# The bounds of step 5 on the similarities of the pairs in parts (the estimate N and its error e,
# the estimate of the masked code's squared norm and its error E, the row's norm), element by
# element: NaN or infinite where q_lo <= 0 or a divisor is 0.
upper_bounds <- function(parts) {
  high <- parts$estimate + parts$e
  s <- high / (masked_norm_low(parts) * parts$norms)
  below <- which(high < 0)
  s[below] <- high[below] / (sqrt(pmax(parts$squares[below] + parts$big[below], 0)) * parts$norms[below])
  s
}

lower_bounds <- function(parts) {
  low <- parts$estimate - parts$e
  s <- low / (sqrt(pmax(parts$squares + parts$big, 0)) * parts$norms)
  below <- which(low < 0)
  s[below] <- low[below] / (masked_norm_low(parts, below) * parts$norms[below])
  s
}

# a_lo, NaN where q_lo <= 0
masked_norm_low <- function(parts, at = NULL) {
  squares <- if (is.null(at)) parts$squares - parts$big else parts$squares[at] - parts$big[at]
  low <- sqrt(pmax(squares, 0))
  low[low == 0] <- NaN
  low
}

# The parts of the pairs at (indices into the rows by codes matrices), for lower_bounds.
parts_at <- function(parts, at) lapply(parts, `[`, at)

# The library's winner among each row's finalists (pairs, as screen_block gives them): their exact
# similarities (the masked codes' norms from the library, the sums as the kernel forms them),
# compared in code order from 0 with the library's strict test. Rows without finalists get unit
# NA.
exact_finalists <- function(x, missing, norms, codes, pairs, target) {
  nrows <- nrow(x)
  unit <- integer(nrows)
  best <- numeric(nrows)
  if (nrow(pairs)) {
    pairs <- pairs[order(pairs[, 1L], pairs[, 2L]), , drop = FALSE]
    row <- pairs[, 1L]
    code <- pairs[, 2L]
    masked <- codes[code, , drop = FALSE]
    masked[missing[row, , drop = FALSE]] <- 0
    code_norms <- c_norms_by_row(as.double(t(masked)), length(row), ncol(x), target$weights, target$width)
    similarity <- kernel_sums(x[row, , drop = FALSE], masked, target$weights, target$width) / (code_norms * norms[row])
    rank <- sequence(rle(row)$lengths)
    for (k in seq_len(max(rank))) {
      now <- which(rank == k)
      better <- similarity[now] > best[row[now]]
      better[is.na(better)] <- FALSE
      won <- now[better]
      best[row[won]] <- similarity[won]
      unit[row[won]] <- code[won]
    }
  }
  no_unit(list(unit = unit, similarity = best))
}

# Sums of the rows of values grouped by row (1 to nrows; a row without values sums to 0).
by_row_sums <- function(values, row, nrows) {
  sums <- matrix(0, nrows, ncol(values))
  found <- rowsum(values, row, reorder = TRUE)
  sums[as.integer(rownames(found)), ] <- found
  sums
}

# Wsum = 1 + 2 (|w_1| + ... + |w_{width-1}|).
window_sum <- function(weights, width) 1 + 2 * sum(abs(weights[-1L][seq_len(width - 1L)]))
