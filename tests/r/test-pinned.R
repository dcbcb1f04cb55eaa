# Pinned results: fixed seeds and inputs, with the MD5 of their exact bytes. Any change of the
# arithmetic, from a compiler flag to a new fast path, changes a digest and fails here. The
# trainers' digests were checked against the plain-R reading of helper-reference.R when pinned.

digest <- function(...) {
  path <- tempfile()
  on.exit(unlink(path))
  con <- file(path, "wb")
  for (v in list(...)) {
    if (is.integer(v)) writeBin(v, con, size = 4L, endian = "little")
    else writeBin(as.double(v), con, size = 8L, endian = "little")
  }
  close(con)
  unname(tools::md5sum(path))
}

# Squares of uniform draws: every value carries full 53-bit mantissas, so rounding bites.
pinned_patterns <- function(seed, nobj = 30, npoints = 40) {
  set.seed(seed)
  matrix(runif(nobj * npoints)^2, nobj, npoints)
}

pin_x <- pinned_patterns(1)
pin_groups <- rep(1:3, 10)
pin_grid <- grid_unitdist(3, 3)
pin_weights <- triangular_weights(8)
quietly <- function(expr) { capture.output(value <- expr); value }

test_that("WCC_onlineSOM gives its pinned result", {
  set.seed(101)
  r <- quietly(online_som(pin_x, pin_x[1:9, ], pin_grid, c(0.3, 0.02), 2.8, pin_weights, niter = 5L))
  expect_identical(digest(r$codes, r$data_acors, r$code_acors, r$changes),
                   "7de3c7567a2f637da71d892cd65ed601")
})

test_that("WCCXYF_Eucl and WCCXYF_Tani give their pinned results", {
  yvalue <- cbind(pin_groups, sqrt(pin_groups)) + pinned_patterns(2, 30, 2)
  yclass <- cbind(1, diag(3)[pin_groups, ])
  expected <- c(WCCXYF_Eucl = "4999a737337ebcc6dd2851dc4de69e97", WCCXYF_Tani = "8e46ae71f99f23cfbfcbf97e40ad9c04")
  for (trainer in names(expected)) {
    y <- if (trainer == "WCCXYF_Eucl") yvalue else yclass
    set.seed(102)
    r <- quietly(xyf_som(trainer, pin_x, y, pin_x[9:1, ], y[1:9, ], pin_grid, c(0.4, 0.05), 2.2, 0.6,
                 pin_weights, niter = 4L))
    expect_identical(digest(r$xcodes, r$ycodes, r$data_acors, r$code_acors, r$changes,
                            r$xdists, r$ydists), expected[[trainer]], info = trainer)
  }
})

test_that("wccassign gives its pinned result", {
  codes <- pinned_patterns(3, 9, 40)
  expected <- c("8" = "6d079501ca1c54722ded154226f7ae17", "1" = "14745aa215d327c0e01cffd0d0b4cf69")
  for (width in c(8L, 1L)) {
    w <- triangular_weights(width)
    out <- .C("wccassign", as.double(t(pin_x)), row_norms(pin_x, w), as.double(t(codes)),
              row_norms(codes, w), width, w, winners = integer(30), best = double(30), 30L, 40L,
              9L, PACKAGE = "kelvara")
    expect_identical(digest(out$winners, out$best), expected[[as.character(width)]])
  }
})
