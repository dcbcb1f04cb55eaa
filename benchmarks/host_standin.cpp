// The host functions the trainers call, for programs that run them without R: a reproducible
// uniform stream strictly inside (0, 1), a console that prints nothing, and an error that stops
// the program. GetRNGstate and PutRNGstate have no state to load or save.
#include "host_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
// The stand-in's own stream; the library under test keeps no state.
std::uint64_t uniform_state = 1;
}  // namespace

namespace kelvara {
namespace standin {
void seed_uniform(std::uint64_t seed) { uniform_state = seed; }
}  // namespace standin
}  // namespace kelvara

extern "C" {

void GetRNGstate(void) {}
void PutRNGstate(void) {}

// splitmix64, top 53 bits, shifted by half a step so that 0 never comes out.
double unif_rand(void) {
    std::uint64_t z = (uniform_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z = z ^ (z >> 31);
    return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
}

void Rprintf(const char*, ...) {}
void R_FlushConsole(void) {}

[[noreturn]] void Rf_error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

}  // extern "C"
