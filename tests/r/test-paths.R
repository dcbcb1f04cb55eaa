# The kernel through .C against the plain-R reading of helper-reference.R, bit for bit, on
# lengths and windows that hit every lane and block remainder of the fast paths, with special
# values at the ends. Runs on the shipped object and on its test-only SSE2 and scalar variants.

spread <- function(n) {
  v <- (1 + runif(n)) * 2^sample(-30:30, n, replace = TRUE)
  ifelse(runif(n) < 0.5, -v, v)
}
with_ends <- function(v, specials) {
  n <- length(v)
  for (i in unique(c(1, 2, n - 1, n))) if (i >= 1 && i <= n && runif(1) < 0.5) v[i] <- sample(specials, 1)
  v
}

cross_c <- function(x, y, w, width) {
  .C("wccdist", as.double(x), as.double(y), length(x), as.double(w), as.integer(width),
     result = double(1), NAOK = TRUE, PACKAGE = "kelvara")$result
}
norm_c <- function(x, w, width) {
  .C("wacdist", as.double(x), length(x), as.double(w), as.integer(width), result = double(1),
     NAOK = TRUE, PACKAGE = "kelvara")$result
}
assign_c <- function(data, codes, w, width, dn, cn) {
  .C("wccassign", as.double(t(data)), dn, as.double(t(codes)), cn, as.integer(width),
     as.double(w), winners = integer(nrow(data)), best = double(nrow(data)), nrow(data),
     ncol(data), nrow(codes), NAOK = TRUE, PACKAGE = "kelvara")[c("winners", "best")]
}

test_that("wccdist and wacdist equal the plain-R sums to the bit", {
  set.seed(5)
  specials <- c(Inf, -Inf, -0, 0, 5e-324, -2e-310, 1e300)
  for (n in c(1, 2, 3, 5, 8, 9, 17, 20, 21, 41, 64, 65, 130)) {
    for (width in unique(c(1, 2, 4, 5, 9, 20, 21, 41, n, n + 3))) {
      x <- with_ends(spread(n), specials)
      y <- with_ends(spread(n), specials)
      w <- c(NaN, runif(width - 1, -1, 1))
      expect_identical(cross_c(x, y, w, width), ref_crosscorr(x, y, w, width),
                       info = sprintf("npoints %d, width %d", n, width))
      expect_identical(norm_c(x, w, width), ref_autocorr(x, w, width),
                       info = sprintf("npoints %d, width %d", n, width))
    }
  }
})

test_that("wccassign agrees with the plain-R similarities, width 1 and wider", {
  set.seed(6)
  data <- matrix(runif(12 * 23) - 0.2, 12, 23)
  codes <- rbind(matrix(runif(70 * 23) - 0.2, 70, 23), data[3, ])
  for (width in c(1L, 6L)) {
    w <- triangular_weights(width)
    dn <- row_norms(data, w)
    cn <- row_norms(codes, w)
    a <- assign_c(data, codes, w, width, dn, cn)
    for (i in seq_len(nrow(data))) {
      s <- sapply(seq_len(nrow(codes)), function(j)
        ref_crosscorr(data[i, ], codes[j, ], w, width) / (cn[j] * dn[i]))
      best <- 0; found <- 0L
      for (j in seq_along(s)) if (!is.nan(s[j]) && s[j] > best) { best <- s[j]; found <- j }
      expect_identical(a$winners[i], found, info = sprintf("width %d, object %d", width, i))
      expect_identical(a$best[i], best, info = sprintf("width %d, object %d", width, i))
    }
  }
})
