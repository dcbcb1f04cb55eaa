// An eight-lane row built from plain arrays: the lane logic of the AVX-512 row, run on any CPU.
#ifndef KELVARA_TESTS_LANES8_ROW_H
#define KELVARA_TESTS_LANES8_ROW_H

#include "dispatch.h"

namespace kelvara {
namespace similarity {

extern const KernelTable kLanes8Kernels;

}  // namespace similarity
}  // namespace kelvara

#endif
