#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the examples need and the
# machine lacks. Run as root it installs them (apt-get update once, then apt-get install); as
# anyone else it prints the exact command to run and stops.
set -euo pipefail

packages=(
  g++ make cmake binutils pkg-config   # compiler, build, nm for the export check
  libgtest-dev libgmock-dev            # C++ tests
  libbenchmark-dev                     # benchmarks
  r-base-dev r-cran-testthat           # the host, its headers and its test framework
  r-cran-codetools                     # the layering check's usage check of every R function
  r-cran-knitr r-cran-rmarkdown pandoc # the vignette, built and checked by R CMD build and check
  r-cran-pls                           # NIR spectra (gasoline) for the vignette and a benchmark
  time                                 # /usr/bin/time -v for the memory benchmarks
  valgrind                             # memcheck over the R tests
  clang libclang-rt-14-dev             # the fuzzer: clang's libFuzzer and sanitizer runtimes
  qpdf devscripts                      # R CMD check --as-cran: PDF sizes, checkbashisms
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: every package is installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
