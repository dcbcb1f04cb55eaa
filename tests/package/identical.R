# The installed package and the CMake-built kelvara.so give bit-identical results, each in its
# own R process; so does a package build whose user flags ask for fused multiply-adds (-mfma),
# which -ffp-contract=off must overrule. The kernel's golden rows are inputs on which a fused
# multiply-add changes the rounded result.
# Rscript identical.R <kelvara.so> <package library> <package tarball> <work folder>
args <- commandArgs(trailingOnly = TRUE)
so <- args[1]; lib <- args[2]; tarball <- args[3]; work <- args[4]
here <- dirname(normalizePath(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE))))
dir.create(work, showWarnings = FALSE, recursive = TRUE)
work <- normalizePath(work)
failures <- 0L
passes <- 0L
check <- function(ok, what) {
  cat(if (ok) "ok  " else "FAIL", what, "\n")
  if (ok) passes <<- passes + 1L else failures <<- failures + 1L
}

# The kernel's golden rows (tests/cpp/kernel_golden.csv, which its C++ test reads too): inputs
# as hexadecimal doubles, the expected results as their 64 bits in hexadecimal.
golden <- utils::read.csv(file.path(here, "..", "cpp", "kernel_golden.csv"), comment.char = "#",
                          colClasses = "character")
values <- function(text) as.numeric(strsplit(text, " ", fixed = TRUE)[[1]])
golden_row <- function(i) {
  row <- golden[i, ]
  list(x = values(row$x), y = values(row$y), weights = values(row$weights),
       width = as.integer(row$width), expected = row$expected)
}
cross <- lapply(which(golden$kind == "cross"), golden_row)
auto <- lapply(which(golden$kind == "auto"), golden_row)
# A double's 64 bits in hexadecimal, as the table writes them: compared as integers, so that
# -0 and 0, or two NaNs, are told apart.
bits_hex <- function(v) {
  vapply(v, function(one) paste0("0x", paste(rev(as.character(writeBin(one, raw(), endian = "little"))),
                                             collapse = "")), "")
}
check(length(cross) >= 4 && length(auto) >= 3, sprintf("read %d cross and %d norm golden rows", length(cross), length(auto)))

# Training inputs: shifted bumps with rough values, so the sums are rounded at every step.
set.seed(21)
x <- t(sapply(1:24, function(i) dnorm(1:40, 10 + 3 * (i %% 4) + sample(-2:2, 1), 2) * runif(1, 0.5, 2) + runif(40) / 7))
inputs <- list(cross = cross, auto = auto, x = x, weights = c(1, 0.71, 0.43, 0.17, 0.09),
               codes = x[c(1, 6, 11, 16, 21, 2), ], unitdist = as.double(as.matrix(dist(expand.grid(1:3, 1:2)))),
               y = cbind(0, outer(1:24 %% 4, 0:3, "==") + 0), seed = 5)
inputs$ycodes <- inputs$y[c(1, 6, 11, 16, 21, 2), ]
saveRDS(inputs, file.path(work, "inputs.rds"))

rscript <- file.path(R.home("bin"), "Rscript")
compute <- function(target, name) {
  out <- file.path(work, paste0(name, ".rds"))
  status <- system2(rscript, c("--vanilla", shQuote(file.path(here, "compute.R")), shQuote(target),
                               shQuote(file.path(work, "inputs.rds")), shQuote(out)))
  if (status != 0) stop("computing through ", target, " failed")
  readRDS(out)
}
cmake <- compute(so, "cmake")
package <- compute(lib, "package")

expected_cross <- vapply(cross, `[[`, "", "expected")
expected_auto <- vapply(auto, `[[`, "", "expected")
golden_bits <- function(results) {
  identical(unname(bits_hex(results$cross)), expected_cross) &&
    identical(unname(bits_hex(results$auto)), expected_auto)
}
check(golden_bits(cmake), "the CMake build gives the golden bits")
check(golden_bits(package), "the package gives the golden bits")
for (name in c("online", "WCCXYF_Eucl", "WCCXYF_Tani", "assign")) {
  check(identical(cmake[[name]], package[[name]]), paste("package and CMake build agree:", name))
}
check(identical(package$package_codes, matrix(package$online$codes, 6, byrow = TRUE)),
      "train_map gives the codes of the direct call")
check(identical(package$package_mapping$unit, package$assign$u) &&
      identical(package$package_mapping$similarity, package$assign$s),
      "map_patterns gives the mapping of the direct call")

# A package build asked to fuse: the user's flags add -mfma and -ffp-contract=fast, where the
# processor has fused multiply-add. R puts them after the package's own flags, so the package
# must still have the last word on contraction.
if (any(grepl("\\bfma\\b", readLines("/proc/cpuinfo", warn = FALSE)))) {
  makevars <- file.path(work, "Makevars-fma")
  writeLines(c("CXX17FLAGS = -O2 -mfma -ffp-contract=fast", "CXXFLAGS = -O2 -mfma -ffp-contract=fast"),
             makevars)
  fma_lib <- file.path(work, "rlib-fma")
  dir.create(fma_lib, showWarnings = FALSE)
  log <- file.path(work, "install-fma.log")
  Sys.setenv(R_MAKEVARS_USER = makevars)
  status <- system2(file.path(R.home("bin"), "R"), c("CMD", "INSTALL", "-l", shQuote(fma_lib), shQuote(tarball)),
                    stdout = log, stderr = log)
  Sys.unsetenv("R_MAKEVARS_USER")
  compiles <- grep("-c .*\\.cpp", readLines(log), value = TRUE)
  last_contract <- vapply(regmatches(compiles, gregexpr("-ffp-contract=[a-z]+", compiles)),
                          function(flags) if (length(flags)) flags[length(flags)] else "", "")
  check(status == 0 && length(compiles) > 0 && all(grepl("-mfma", compiles)) &&
        all(last_contract == "-ffp-contract=off"),
        "the -mfma build compiled every source with -ffp-contract=off last")
  fused <- compute(fma_lib, "fma")
  check(golden_bits(fused), "the -mfma build still gives the golden bits")
  for (name in c("online", "WCCXYF_Eucl", "WCCXYF_Tani", "assign")) {
    check(identical(cmake[[name]], fused[[name]]), paste("-mfma build and CMake build agree:", name))
  }
} else {
  cat("skip the -mfma build: this processor has no fused multiply-add\n")
}
cat(sprintf("identical: %d passed, %d failed\n", passes, failures))
quit(status = if (failures) 1 else 0)
