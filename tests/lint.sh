#!/bin/sh
# Standing rules a grep can check: no fused multiply-add, no output or exit but through the host,
# no random numbers but the host's, no heap, no flags that change rounding or tie a build to a CPU.
set -u
top="$1"
cd "$top" || exit 1
status=0
check() {  # check <what> <regex> <paths...>
  what="$1"; regex="$2"; shift 2
  hits=$(grep -n -E "$regex" "$@" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "lint: $what"
    echo "$hits"
    status=1
  fi
}
sources=$(find src inst/include -name '*.cpp' -o -name '*.h' | sort)
check "fused multiply-add" '\bfmaf?\(|_fmadd|_fmsub|_fnmadd|"fma"|MulAdd' $sources
check "output, exit or RNG outside the host's" '\b(printf|puts|std::cout|std::cerr|exit|abort|rand|srand)\(|std::cout' $sources
check "heap allocation" '\b(malloc|calloc|realloc|free)\(|\bnew [A-Za-z_:<>]+ *[(\[{;]|std::(vector|string|map)' $sources
check "flags that change rounding or tie the build to this CPU" '\-ffast-math|\-march=native|\-Ofast|\-ffp-contract=(fast|on)|\-mfma' \
  CMakeLists.txt $(find tests benchmarks scripts -name CMakeLists.txt -o -name '*.sh' | grep -v lint.sh) src/Makevars.in configure
check "tabs" "$(printf '\t')" $sources CMakeLists.txt
# R and the trainers cut long work at the same number of multiply-adds between looks at the
# user's interrupt: R/chunks.R's chunk_work and src/training/frame.h's kInterruptWork.
r_work=$(sed -n 's/^chunk_work <- *\([0-9.^]*\).*/\1/p' R/chunks.R)
c_work=$(sed -n 's/^constexpr double kInterruptWork = *\([0-9.]*\);.*/\1/p' src/training/frame.h)
if [ -z "$r_work" ] || [ -z "$c_work" ] || \
   ! awk -v r="$r_work" -v c="$c_work" 'BEGIN { split(r, p, "^"); v = (2 in p) ? p[1] ^ p[2] : r + 0;
                                             exit !(v == c + 0) }'; then
  echo "lint: the interrupt work differs: R/chunks.R chunk_work = '$r_work', src/training/frame.h kInterruptWork = '$c_work'"
  status=1
fi
[ $status -eq 0 ] && echo "lint: clean"
exit $status
