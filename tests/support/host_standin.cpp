// The stand-in host: a deterministic uniform generator, a silent console, a catchable error and
// an interrupt on request.
#include "host_standin.h"

#define R_NO_REMAP
#define STRICT_R_HEADERS
#include <R.h>
#include <R_ext/Random.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kelvara {
namespace standin {
namespace {

// Stands in for R's entry points over shared file-level state, so the draws after reset depend
// only on its seed. The calls for random numbers, printing, flushing and interrupt checks update
// the counters, while an error or a requested interrupt fills the message and long-jumps to the
// target that call_catching_error installed. Call reset before interrupt_at_check, because reset
// clears the request.
std::uint64_t state = 0;
Counters counts = {};
std::jmp_buf* error_target = nullptr;
char message[256] = "";
std::uint64_t interrupting_check = 0;

std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

void reset(std::uint64_t seed) {
    state = seed;
    counts = Counters{};
    interrupting_check = 0;
}

void interrupt_at_check(std::uint64_t n) { interrupting_check = n; }

Counters counters() { return counts; }

bool call_catching_error(void (*run)(void* context), void* context) {
    std::jmp_buf target;
    // Restoring the previous target on both exits lets calls nest, with an error reaching the
    // innermost one.
    std::jmp_buf* outer = error_target;
    error_target = &target;
    message[0] = '\0';
    if (setjmp(target) != 0) {
        error_target = outer;
        return false;
    }
    run(context);
    error_target = outer;
    return true;
}

const char* error_message() { return message; }

}  // namespace standin
}  // namespace kelvara

using namespace kelvara::standin;

extern "C" {

void GetRNGstate(void) { ++counts.loads; }
void PutRNGstate(void) { ++counts.saves; }

// Strictly inside (0, 1), as the host's generator is: 52 random bits and a half.
double unif_rand(void) {
    ++counts.draws;
    // The shift leaves k from 0 to 2^52 - 1, and k + 0.5 is exact in a double, so results run from
    // 2^-53 to 1 - 2^-53.
    return (static_cast<double>(next() >> 12) + 0.5) * 0x1p-52;
}

void Rprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A null buffer of size zero only measures: "ab%d" with 7 gives 3.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) counts.printed += static_cast<std::uint64_t>(n);
}

void R_FlushConsole(void) { ++counts.flushes; }

void R_CheckUserInterrupt(void) {
    ++counts.checks;
    // With a request of 3, checks 1 and 2 return, the third jumps and later ones return again.
    if (counts.checks != interrupting_check) return;
    std::snprintf(message, sizeof message, "interrupted");
    if (error_target != nullptr) std::longjmp(*error_target, 1);
    std::fprintf(stderr, "host interrupt outside call_catching_error\n");
    std::abort();
}

void Rf_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (error_target != nullptr) std::longjmp(*error_target, 1);
    std::fprintf(stderr, "host error outside call_catching_error: %s\n", message);
    std::abort();
}

}  // extern "C"
