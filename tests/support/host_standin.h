// A stand-in for the R host's RNG, console, error and interrupt, for programs that run the trainers without R.
#ifndef KELVARA_TESTS_HOST_STANDIN_H
#define KELVARA_TESTS_HOST_STANDIN_H

#include <cstdint>

namespace kelvara {
namespace standin {

// Restarts the stand-in's generator (splitmix64) and its counters.
void reset(std::uint64_t seed);

struct Counters {
    std::uint64_t draws;        // unif_rand calls
    std::uint64_t loads;        // GetRNGstate calls
    std::uint64_t saves;        // PutRNGstate calls
    std::uint64_t flushes;      // R_FlushConsole calls
    std::uint64_t printed;      // characters Rprintf would have written
    std::uint64_t checks;       // R_CheckUserInterrupt calls
};
Counters counters();

// Makes the n-th R_CheckUserInterrupt call after reset() (counting from 1) behave as the host's
// does when the user pressed Ctrl-C: it does not return. 0, the state after reset(), never.
void interrupt_at_check(std::uint64_t n);

// Calls run(context); returns false when it raised the host error instead of returning, with
// the message in error_message(), or was interrupted (the message is then "interrupted"). The library's frames hold nothing with a destructor, so the
// long jump out of them is safe.
bool call_catching_error(void (*run)(void* context), void* context);
const char* error_message();

}  // namespace standin
}  // namespace kelvara

#endif
