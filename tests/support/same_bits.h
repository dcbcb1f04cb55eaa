// The comparison of a row's results with the scalar row's: identical bits, NaN payloads aside.
#ifndef KELVARA_TESTS_SAME_BITS_H
#define KELVARA_TESTS_SAME_BITS_H

#include <cstdint>
#include <cstring>

namespace kelvara {
namespace testing_support {

inline std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Identical bits. A NaN matches any NaN: which of two NaN operands an addition passes on is the
// compiler's choice of operand order, even in the reference, so the payload is not a result.
inline bool same(double a, double b) { return bits_of(a) == bits_of(b) || (a != a && b != b); }

}  // namespace testing_support
}  // namespace kelvara

#endif
