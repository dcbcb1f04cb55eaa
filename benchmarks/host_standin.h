// A stand-in for the host's random numbers, console and error, so that the trainers can run in
// a plain program (benchmarks, C++ tests). Never part of kelvara.so, which takes them from R.
#ifndef KELVARA_HOST_STANDIN_H
#define KELVARA_HOST_STANDIN_H

#include <cstdint>

namespace kelvara {
namespace standin {

// Restarts the stand-in's uniform stream: the same seed, the same draws.
void seed_uniform(std::uint64_t seed);

}  // namespace standin
}  // namespace kelvara

#endif
