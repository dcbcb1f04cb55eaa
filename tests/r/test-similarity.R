# The similarity entry points as R calls them: wccdist, wacdist, wacdists, wccassign.

wccdist <- function(x, y, weights, width = length(weights)) {
  .C("wccdist", as.double(x), as.double(y), as.integer(length(x)), as.double(weights),
     as.integer(width), result = double(1), NAOK = TRUE, PACKAGE = "kelvara")$result
}
wacdist <- function(x, weights, width = length(weights)) {
  .C("wacdist", as.double(x), as.integer(length(x)), as.double(weights), as.integer(width),
     result = double(1), NAOK = TRUE, PACKAGE = "kelvara")$result
}
# data and codes hold one pattern per row; winners and best start as sentinels.
wccassign <- function(data, codes, weights, width = length(weights),
                      nobj = nrow(data), ncodes = nrow(codes),
                      data_acors = row_norms(data, weights, width),
                      code_acors = row_norms(codes, weights, width)) {
  out <- .C("wccassign", as.double(t(data)), as.double(data_acors), as.double(t(codes)),
            as.double(code_acors), as.integer(width), as.double(weights),
            winners = rep(-7L, nrow(data)), best = rep(-7.5, nrow(data)),
            as.integer(nobj), as.integer(ncol(data)), as.integer(ncodes), NAOK = TRUE, PACKAGE = "kelvara")
  out[c("winners", "best")]
}

test_that("wccdist is the raw weighted sum and wacdist its norm", {
  spike2 <- c(0, 0, 1, 0, 0)
  spike3 <- c(0, 0, 0, 1, 0)
  expect_identical(wccdist(spike2, spike3, c(NaN, 0.5)), 0.5)
  expect_identical(wccdist(spike2, spike3, c(NaN, 0.5), width = 1L), 0)
  expect_identical(wacdist(spike2, c(NaN, 0.5)), 1)

  set.seed(1)
  x <- rnorm(50)
  w <- triangular_weights(6)
  expect_equal(wccdist(x, x, w), wacdist(x, w)^2, tolerance = 1e-14)
  # weights[1], entry 0 in C, is never read
  expect_identical(wccdist(x, rev(x), replace(w, 1, NaN)), wccdist(x, rev(x), w))
  expect_true(is.nan(wacdist(c(1, -1, 1), c(0, 1))))
})

test_that("wacdists gives every row's norm and writes nothing for n <= 0", {
  set.seed(2)
  m <- matrix(rnorm(4 * 9), 4, 9)
  w <- triangular_weights(3)
  expect_identical(row_norms(m, w), apply(m, 1, wacdist, weights = w))
  for (n in c(0L, -3L)) {
    out <- .C("wacdists", as.double(t(m)), n, 9L, w, 3L, results = rep(-1, 4),
              NAOK = TRUE, PACKAGE = "kelvara")$results
    expect_identical(out, rep(-1, 4))
  }
})

test_that("wccassign finds the code of highest similarity", {
  codes <- rbind(c(1, 0, 0, 0, 0, 0), c(0, 0, 1, 0, 0, 0), c(0, 0, 0, 0, 0, 2))
  data <- rbind(c(0, 0, 0, 0, 0, 5), c(3, 0, 0, 0, 0, 0), c(0, 0, 0, 0, 1, 0))
  w <- c(NaN, 0.5)
  a <- wccassign(data, codes, w)
  expect_identical(a$winners, c(3L, 1L, 3L))
  expect_equal(a$best, c(1, 1, 0.5))
})

test_that("similarity must beat 0: all-negative, orthogonal and NaN rows get 0 and 0.0", {
  codes <- rbind(c(1, 0, 0, 0), c(0, 1, 0, 0))
  data <- rbind(c(-1, -1, 0, 0),   # negative to both
                c(0, 0, 0, 1),     # orthogonal (width 1): similarity exactly 0
                c(0, 0, 0, 0))     # zero norm: NaN to both
  a <- wccassign(data, codes, 1, width = 1L)
  expect_identical(a$winners, c(0L, 0L, 0L))
  expect_identical(a$best, c(0, 0, 0))
})

test_that("ties go to the lowest code and NaN never wins", {
  codes <- rbind(c(0, 0, 0), c(1, 2, 3), c(1, 2, 3), c(2, 4, 6))
  data <- rbind(c(1, 2, 3))
  a <- wccassign(data, codes, 1, width = 1L)   # code 1 has norm 0: NaN similarity
  expect_identical(a$winners, 2L)
  expect_equal(a$best, 1)
  # a NaN norm passed for the best code keeps it from winning
  b <- wccassign(data, codes, 1, width = 1L, code_acors = c(1, NaN, NaN, sqrt(56)))
  expect_identical(b$winners, 4L)
})

test_that("no codes gives 0 and 0.0; no objects writes nothing", {
  codes <- rbind(c(1, 2, 3))
  data <- rbind(c(1, 2, 3), c(3, 2, 1))
  for (ncodes in c(0L, -1L)) {
    a <- wccassign(data, codes, 1, width = 1L, ncodes = ncodes)
    expect_identical(a$winners, c(0L, 0L))
    expect_identical(a$best, c(0, 0))
  }
  for (nobj in c(0L, -5L)) {
    a <- wccassign(data, codes, 1, width = 1L, nobj = nobj)
    expect_identical(a$winners, c(-7L, -7L))
    expect_identical(a$best, c(-7.5, -7.5))
  }
})
