# Missing values: a row is compared on the positions it has, both patterns masked there, both
# norms over what remains.

set.seed(21)
map <- train_map(small$x, grid32, window = 5, passes = 5)

# The rule written out with direct .C calls: both patterns zero at the positions missing in
# either, the sum of wccdist over the norms of wacdists.
masked_similarity <- function(a, b, weights) {
  gone <- is.na(a) | is.na(b)
  a[gone] <- 0
  b[gone] <- 0
  sum <- .C("wccdist", a, b, length(a), weights, length(weights), result = double(1),
            PACKAGE = "kelvara")$result
  sum / (direct_norms(rbind(a), weights) * direct_norms(rbind(b), weights))
}

with_gaps <- function(x) {
  x[1, c(3, 40:44)] <- NA
  x[2, 90] <- NaN
  x[5, c(3, 40:44)] <- NA      # the same positions as row 1: one group
  x
}

test_that("wcc leaves the positions missing in either row out of both, norms over what remains", {
  x <- with_gaps(small$x[1:6, ])
  y <- small$x[7:10, ]
  y[3, c(10, 41)] <- NA
  w <- lag_weights(5)
  s <- wcc(x, y, window = 5)
  for (i in seq_len(nrow(x))) for (j in seq_len(nrow(y))) {
    expect_identical(s[i, j], masked_similarity(x[i, ], y[j, ], w), info = sprintf("%d, %d", i, j))
  }
  # pairs of complete rows keep the bits they have without the missing values elsewhere
  expect_identical(s[c(3, 4, 6), -3], wcc(x[c(3, 4, 6), ], y[-3, ], window = 5))
  expect_identical(wcc_norms(x, 5), direct_norms(replace(x, is.na(x), 0), w))
  d <- wcc_dist(x, window = 5)
  full <- wcc(x, window = 5)
  expect_identical(as.vector(d), 1 - t(full)[lower.tri(full)])
})

test_that("rows with missing values map to the unit of highest masked similarity", {
  x <- with_gaps(small$x)
  mapped <- map_patterns(map, x)
  w <- map$weights
  for (i in c(1, 2, 5)) {
    similarities <- vapply(seq_len(nrow(map$codes)), function(u) masked_similarity(x[i, ], map$codes[u, ], w), 0)
    expect_identical(mapped$unit[i], which.max(similarities), info = i)
    expect_identical(mapped$similarity[i], max(similarities), info = i)
  }
  complete <- setdiff(seq_len(nrow(x)), c(1, 2, 5))
  expect_identical(mapped[complete, c("unit", "similarity")], map_patterns(map, small$x[complete, ]), ignore_attr = TRUE)
  expect_identical(map_patterns(map, x, chunk_rows = 2), mapped)
  expect_identical(predict(map, x, property = small$group)$unit, mapped$unit)
  q <- map_quality(map, x, groups = small$group)
  expect_identical(q$counts, tabulate(mapped$unit, nrow(map$codes)))
  # a row that misses every value resembles no unit
  expect_message(empty <- map_patterns(map, rbind(small$x[1, ], NA)), "row\\(s\\) 2 miss more than 30 %")
  expect_identical(empty$unit, c(map_patterns(map, small$x[1, ])$unit, NA))
})

test_that("a row with a few per cent missing maps to the unit of the complete row", {
  set.seed(5)
  x <- small$x
  gaps <- x
  for (i in seq_len(nrow(x))) gaps[i, sample(ncol(x), 3)] <- NA
  expect_gte(mean(map_patterns(map, gaps)$unit == map_patterns(map, x)$unit), 0.95)
})

test_that("train_batch takes rows with missing values; each code is the mean of the values present", {
  x <- with_gaps(small$x)
  start <- small$x[c(1, 9, 17, 25, 3, 11), ]
  # one pass at radius 0: every code becomes the plain mean of its rows' values present
  fit <- train_batch(x, grid32, window = 5, passes = 1, radius = 0, codes = start)
  start_map <- quietly(train_map(small$x, grid32, window = 5, passes = 1, phases = 1, rate = 0, codes = start))
  won <- map_patterns(start_map, x)$unit
  for (u in unique(won)) {
    rows <- x[won == u, , drop = FALSE]
    expect_equal(fit$codes[u, ], colMeans(rows, na.rm = TRUE), info = u, tolerance = 1e-14)
  }
  set.seed(1)
  a <- train_batch(x, grid32, window = 5, passes = 4)
  set.seed(1)
  expect_identical(train_batch(x, grid32, window = 5, passes = 4), a)
  expect_false(any(is.na(a$codes)))
  expect_identical(a$units, map_patterns(a, x)$unit, ignore_attr = TRUE)
  linear <- train_batch(x, grid32, window = 5, passes = 4, init = "linear")
  expect_false(any(is.na(linear$codes)))
})

test_that("masked pairs have the library's bits for every mask and window, many pairs per call", {
  set.seed(12)
  x <- small$x[1:12, 1:40] * 1000 + 1e-3   # sums where the order of additions shows
  masks <- list(edges = list(c(1, 2, 40), c(39, 40)), scattered = list(c(5, 17), c(6, 18, 30)),
                lag_apart = list(c(10, 14), c(12)), everything = list(1:40, 3))
  windows <- list(1, 2, 5, c(1, 0.3, -0.1, 0.05), 12)
  for (mask_name in names(masks)) for (window in windows) {
    gaps <- x
    gaps[3, masks[[mask_name]][[1]]] <- NA
    gaps[7, masks[[mask_name]][[2]]] <- NaN
    gaps[cbind(c(9, 10), c(20, 21))] <- NA
    w <- if (length(window) == 1L) lag_weights(window) else window
    s <- wcc(gaps, gaps[c(7, 1, 3, 10), ], window = window, max_missing = 1)
    for (i in seq_len(nrow(gaps))) for (j in seq_len(4)) {
      expect_identical(s[i, j], masked_similarity(gaps[i, ], gaps[c(7, 1, 3, 10)[j], ], w),
                       info = sprintf("%s, window %s, %d %d", mask_name, deparse(window), i, j))
    }
    full <- wcc(gaps, window = window, max_missing = 1)
    expect_identical(as.vector(wcc_dist(gaps, window = window, max_missing = 1)), 1 - t(full)[lower.tri(full)],
                     info = sprintf("%s, window %s", mask_name, deparse(window)))
  }
})

test_that("masked pairs keep the library's bits across chunks of rows and partly used chunks", {
  # 2000 points: masked pairs take 65 rows per chunk, so 150 rows make three chunks, and the
  # triangle of wcc_dist uses each chunk in part for most of its columns
  set.seed(26)
  npoints <- 2000
  x <- matrix(rnorm(150 * npoints), 150) * 10^runif(150 * npoints, -4, 4)   # sums where the order shows
  expect_gt(150, kelvara:::masked_chunk_rows(npoints, 5L) * 2)
  gaps <- x
  for (i in setdiff(seq_len(150), c(2, 66, 140))) gaps[i, sample.int(npoints, 2L)] <- NA
  w <- lag_weights(5)
  picked <- c(1, 2, 64, 65, 66, 67, 129, 130, 131, 150)
  s <- wcc(gaps, gaps[picked, ], window = 5)
  for (i in c(picked, 3, 100)) for (j in seq_along(picked)) {
    expect_identical(s[i, j], masked_similarity(gaps[i, ], gaps[picked[j], ], w), info = sprintf("%d, %d", i, j))
  }
  full <- wcc(gaps, window = 5)
  expect_identical(full[, picked], s)
  expect_identical(as.vector(wcc_dist(gaps, window = 5)), 1 - t(full)[lower.tri(full)])
})

test_that("rows with missing values are scale-free in wcc and wcc_dist", {
  x <- small$x[1:3, ]
  x[1, 5] <- NA
  plain <- wcc(x, window = 5)
  plain_dist <- wcc_dist(x, window = 5)
  for (e in c(665, -997, -530, 1020)) {
    expect_identical(wcc(x * 2^e, window = 5), plain, info = e)
    expect_identical(as.vector(wcc_dist(x * 2^e, window = 5)), as.vector(plain_dist), info = e)
    expect_identical(wcc(x * 2^e, x, window = 5), plain, info = e)
  }
  for (scale in c(1e200, 1e-300, 1e-160)) {
    expect_equal(wcc(x * scale, window = 5), plain, tolerance = 1e-14, info = scale)
    expect_equal(as.vector(wcc_dist(x * scale, window = 5)), as.vector(plain_dist), tolerance = 1e-12, info = scale)
  }
  # one row at another scale than the rest
  mixed <- x
  mixed[1, ] <- mixed[1, ] * 2^-1000
  expect_identical(wcc(mixed, window = 5), plain)
})

test_that("rows missing many different positions map as one masked target per group gives", {
  set.seed(9)
  x <- small$x
  for (i in seq_len(nrow(x))) x[i, sample(100, 1 + i %% 3)] <- NA
  x[4, ] <- x[4, ] * 2^-700
  mapped <- map_patterns(map, x)
  w <- map$weights
  for (i in c(1, 4, 17, 32)) {
    # row 4 as the library would sum it brought into range: the same bits at its own scale
    row <- if (i == 4) x[i, ] * 2^700 else x[i, ]
    similarities <- vapply(seq_len(nrow(map$codes)), function(u) masked_similarity(row, map$codes[u, ], w), 0)
    expect_identical(mapped$unit[i], which.max(similarities), info = i)
    expect_identical(mapped$similarity[i], max(similarities), info = i)
  }
  expect_identical(map_patterns(map, x, chunk_rows = 5), mapped)
  expect_identical(map_quality(map, x)$counts, tabulate(mapped$unit, nrow(map$codes)))
})

test_that("rows beyond max_missing get no unit, named in a message; the rest say how many positions they used", {
  x <- small$x[1:6, ]
  x[2, 1:60] <- NA          # 60 % missing
  x[4, 1:30] <- NA          # 30 %
  x[5, ] <- NA              # nothing left
  message <- "^'%s' row\\(s\\) %s miss more than %s %% of their positions \\(max_missing = %s\\): %s"
  expect_message(mapped <- map_patterns(map, x), sprintf(message, "newdata", "2, 5", 30, 0.3, "given unit NA"))
  expect_identical(mapped$positions, c(100L, 40L, 100L, 70L, 0L, 100L))
  expect_identical(is.na(mapped$unit), c(FALSE, TRUE, FALSE, FALSE, TRUE, FALSE))
  expect_true(all(is.na(mapped$similarity[c(2, 5)])))
  open <- map_patterns(map, x, max_missing = 1)
  expect_identical(open$unit[-5], replace(mapped$unit, 2, open$unit[2])[-5])
  expect_false(is.na(open$unit[2]))
  expect_message(strict <- map_patterns(map, x, max_missing = 0.2), sprintf(message, "newdata", "2, 4, 5", 20, 0.2, "given unit NA"))
  expect_identical(strict$unit[c(1, 3, 6)], mapped$unit[c(1, 3, 6)])
  expect_null(map_patterns(map, small$x)$positions)
  # the same limit, by the same name, in every function that takes rows
  expect_message(p <- predict(map, x, property = small$group), "'newdata' row\\(s\\) 2, 5 miss more")
  expect_identical(p$unit, mapped$unit)
  expect_identical(p$positions, mapped$positions)
  expect_message(s <- wcc(x, window = 5), "'x' row\\(s\\) 2, 5 miss more than 30 %.*: similarities NA")
  expect_true(all(is.na(s[c(2, 5), ])) && all(is.na(s[, c(2, 5)])))
  expect_identical(s[-c(2, 5), -c(2, 5)], wcc(x, window = 5, max_missing = 1)[-c(2, 5), -c(2, 5)])
  expect_message(n <- wcc_norms(x, 5), "'x' row\\(s\\) 2, 5 miss more .*: norms NA")
  expect_identical(n, replace(wcc_norms(x, 5, max_missing = 1), c(2, 5), NA))
  expect_message(d <- as.matrix(wcc_dist(x, window = 5)), "'x' row\\(s\\) 2, 5 miss more.*: distances NA")
  expect_true(all(is.na(d[2, -2])) && !anyNA(d[-c(2, 5), -c(2, 5)]))
  expect_message(q <- map_quality(map, x, groups = small$group[1:6]), "'data' row\\(s\\) 2, 5 miss more .*: left out")
  expect_identical(q$beyond_missing, 2L)
  expect_identical(q$nrows, 4L)
  expect_identical(q$counts, tabulate(mapped$unit, nrow(map$codes)))
  expect_output(print(q), "2 rows left out: they miss more than 30 % of their positions, max_missing = 0.3")
  for (bad in list(-0.1, 1.5, NA, "a", c(0.1, 0.2))) {
    expect_error(map_patterns(map, x, max_missing = bad), "^'max_missing' must be one number from 0 to 1")
  }
})

test_that("a training row without any value is refused as such", {
  x <- small$x
  x[3, ] <- NA
  expect_error(train_batch(x, grid32, window = 5), "^'data' row 3 has no values \\(every position NA\\): leave it out")
  x[7, ] <- NaN
  expect_error(train_batch(x, grid32, window = 5), "^'data' rows 3, 7 have no values")
})

# What the library gives a row that misses values: one wccassign call against the codes masked
# at its positions, the norms of the masked codes and of the row passed as they are summed (a row
# without a norm resembles no code).
masked_assignment <- function(codes, row, weights) {
  gone <- is.na(row)
  row[gone] <- 0
  codes[, gone] <- 0
  norm <- direct_norms(rbind(row), weights)
  if (!(is.finite(norm) && norm > 0)) norm <- NaN
  out <- .C("wccassign", as.double(row), norm, as.double(t(codes)), direct_norms(codes, weights),
            length(weights), as.double(weights), winners = integer(1), best = double(1), 1L,
            length(row), nrow(codes), NAOK = TRUE, PACKAGE = "kelvara")
  if (out$winners == 0L) c(NA, NA) else c(out$winners, out$best)
}

# Codes one ulp apart at one position each: their masked similarities to a row differ in the
# last bits, so a screen whose bounds were too tight would lose the winner.
ulp_apart <- function(code, count) {
  t(vapply(seq_len(count), function(k) {
    at <- 1 + (7 * k) %% length(code)
    code[at] <- code[at] * (1 + k * .Machine$double.eps)
    code
  }, code))
}

# A map whose codes are hard for a screen of masked similarities, and rows with gaps that meet
# them: ties (a copy of code 1, and one with -0 for 0; a copy of code 2), codes one ulp from
# code 2 and, in 20 ways, from code 3 (more finalists than the screen keeps), codes 2 with a spike
# (of either sign) at position 50, which rows 9 to 24 miss (the same masked code as code 2, so code
# 2 wins the tie, while the estimate cancels the spike with rounding errors), and code 10, which
# vanishes where rows 6 to 8 miss values. Rows: codes themselves, rows near code 2, and
# rows missing 60 %, adjacent positions, all but one value or every value's worth, and ten rows
# that miss the same positions.
hard_masked_case <- function(window) {
  trained <- train_map(small$x, map_grid(6, 5), window = window, passes = 2, phases = 1)
  codes <- trained$codes
  codes[4, ] <- codes[1, ]
  codes[4, 1] <- 0
  codes[1, 1] <- -0
  codes[5:6, ] <- ulp_apart(codes[2, ], 2)
  codes[7:9, ] <- rep(codes[2, ], each = 3)
  codes[8, 50] <- codes[2, 50] + 100 * max(abs(codes[2, ]))
  codes[9, 50] <- codes[2, 50] - 3e4 * max(abs(codes[2, ]))
  codes[10, ] <- 0
  codes[10, 41:60] <- codes[3, 41:60]
  codes[11:30, ] <- ulp_apart(codes[3, ], 20)
  trained$codes <- codes
  near <- t(vapply(1:16, function(k) codes[2, ] * (1 + 1e-3 * stats::rnorm(100)), codes[2, ]))
  x <- rbind(codes[c(1, 2, 5, 3, 11), ], small$x[1:3, ], near, small$x)
  for (i in seq_len(nrow(x))) x[i, sample(100, 1 + i %% 4)] <- NA
  x[6:8, 41:60] <- NA                   # code 10 has no values left
  x[9:24, 50] <- NA
  x[25, c(1:30, 71:100)] <- NA          # 60 %, both ends
  x[26, c(2, 3, 5, 6, 7, 9)] <- NA      # missing positions 1 to 4 apart
  x[27, !is.na(x[27, ])][-1] <- 0       # one value present: the rest 0
  x[28, !is.na(x[28, ])] <- 0           # present values all 0: no norm
  shared <- small$x[1:10, ]
  shared[, c(10, 11, 70)] <- NA         # positions that many rows miss: a group
  list(map = trained, x = rbind(x, shared))
}

hard_windows <- list(5, 1, 2, c(1, -0.3, 0.1))

test_that("rows that each miss their own positions map as one wccassign call per row gives, on hard codes", {
  set.seed(31)
  for (window in hard_windows) {
    case <- hard_masked_case(window)
    codes <- case$map$codes
    x <- case$x
    expected <- t(vapply(seq_len(nrow(x)), function(i) masked_assignment(codes, x[i, ], case$map$weights), c(0, 0)))
    mapped <- map_patterns(case$map, x, max_missing = 1)
    info <- paste(window, collapse = " ")
    expect_identical(mapped$unit, as.integer(expected[, 1]), info = info)
    expect_identical(mapped$similarity, expected[, 2], info = info)
    expect_identical(map_patterns(case$map, x, chunk_rows = 3, max_missing = 1), mapped, info = info)
  }
})

# The library's similarity of a row that misses values to one code: the code masked at its
# positions and its negation in one wccassign call, so that a negative similarity shows too.
masked_pair_similarity <- function(code, row, weights) {
  gone <- is.na(row)
  row[gone] <- 0
  code[gone] <- 0
  both <- rbind(code, -code)
  out <- .C("wccassign", as.double(row), direct_norms(rbind(row), weights), as.double(t(both)),
            direct_norms(both, weights), length(weights), as.double(weights), winners = integer(1),
            best = double(1), 1L, length(row), 2L, NAOK = TRUE, PACKAGE = "kelvara")
  c(0, out$best, -out$best)[out$winners + 1L]
}

test_that("the screen's bounds hold every masked similarity the library gives", {
  set.seed(33)
  for (window in hard_windows) {
    case <- hard_masked_case(window)
    w <- case$map$weights
    x <- case$x[-28, ]                   # a row without a norm has no bounds
    gaps <- x
    gaps[is.na(gaps)] <- 0
    target <- kelvara:::mapping_target(case$map$codes, case$map$code_norms, w, length(w))
    bounds <- kelvara:::masked_bounds(gaps, is.na(x), direct_norms(gaps, w), kelvara:::screen_codes(target), target)
    exact <- t(vapply(seq_len(nrow(x)), function(i) {
      vapply(seq_len(nrow(target$codes)), function(j) masked_pair_similarity(target$codes[j, ], x[i, ], w), 0)
    }, numeric(nrow(target$codes))))
    low <- kelvara:::lower_bounds(bounds$parts)
    high <- bounds$high
    held <- is.finite(low) & is.finite(high)
    info <- paste(window, collapse = " ")
    expect_gt(mean(held), 0.9)
    expect_true(all(low[is.finite(low)] <= exact[is.finite(low)]), info = info)
    expect_true(all(exact[is.finite(high)] <= high[is.finite(high)]), info = info)
    # the spiked codes' bounds are wide, and code 10 is unbounded where it vanishes
    expect_false(any(held[6:8, 10]), info = info)
  }
})

# A row and a code (1, a, a, ...) whose products a^2 lie just below half an ulp of 1: the
# kernel's sums lose every one of them, while the estimate's terms (1 + 2 w_1) a^2 of x . (W c)
# pass half an ulp and each gain one, so the sum and its estimate drift apart by about 2 n u,
# and the norm by about n u. Bounds a few times tighter than the proof's, or without their terms
# in n, fail here.
test_that("the screen's bounds hold where the library's roundings pile up", {
  a <- 0.995 * 2^-26.5
  n <- 200
  code <- c(1, rep(a, n - 1))
  row <- code
  row[n] <- NA
  for (w in list(c(1, 0.01), c(1, 0.01, 0.01))) {
    target <- kelvara:::mapping_target(rbind(code), direct_norms(rbind(code), w), w, length(w))
    gaps <- rbind(replace(row, n, 0))
    bounds <- kelvara:::masked_bounds(gaps, is.na(rbind(row)), direct_norms(gaps, w),
                                      kelvara:::screen_codes(target), target)
    parts <- bounds$parts
    masked <- replace(code, n, 0)
    sum <- .C("wccdist", gaps[1, ], masked, length(masked), w, length(w), result = double(1),
              PACKAGE = "kelvara")$result
    norm <- direct_norms(rbind(masked), w)
    info <- paste(w, collapse = " ")
    expect_lte(abs(sum - parts$estimate), parts$e, label = info)
    expect_gt(abs(sum - parts$estimate), parts$e / 4, label = info)      # the errors do pile up
    expect_lte(kelvara:::masked_norm_low(parts), norm, label = info)
    expect_lte(norm, sqrt(parts$squares + parts$big), label = info)
    similarity <- masked_similarity(row, code, w)
    expect_lte(kelvara:::lower_bounds(parts), similarity, label = info)
    expect_lte(similarity, bounds$high, label = info)
  }
})

test_that("rows and codes far out of range map with their scaled bits when they miss values", {
  set.seed(32)
  trained <- train_map(small$x, grid32, window = 5, passes = 2, phases = 1)
  x <- small$x
  for (i in seq_len(nrow(x))) x[i, sample(100, 2)] <- NA
  w <- trained$weights
  plain <- map_patterns(trained, x)
  for (scale in c(2^600, 2^-600)) {
    expect_identical(map_patterns(trained, x * scale), plain, info = scale)
    far <- trained
    far$codes <- trained$codes * sqrt(scale)
    expect_identical(map_patterns(far, x), plain, info = sqrt(scale))
  }
  expected <- t(vapply(seq_len(nrow(x)), function(i) masked_assignment(trained$codes, x[i, ], w), c(0, 0)))
  expect_identical(plain$unit, as.integer(expected[, 1]))
  expect_identical(plain$similarity, expected[, 2])
})
