// The kernel rows, written once over a vector type and compiled once per instruction set.
//
// The including file defines KELVARA_LANES_TARGET (the function attribute of its instruction set,
// possibly empty) and, before including this file, a type with
//   reg; lanes; pair_groups; single_groups; code_vectors; lag_group; object_group; tile_block;
//   dot_objects; dot_codes;
//   zero(), broadcast(double), load(const double*), store(double*, reg), add, sub, mul,
//   keep_scalar(double&) (an optimisation barrier, or nothing),
//   transpose_block(src, src_stride, dst, dst_stride) (a tile_block square, values moved only)
// all element-wise, each lane rounding exactly like one scalar operation. Everything here has
// internal linkage: every including file gets its own copy, built for its own instruction set.
// Include it once per file, at file scope.
//
// Three families, each in its own header with its own contract: lanes across lags
// (lanes_lags.h) and lanes across patterns (lanes_tiles.h) give the scalar reference's bits;
// the filter's fast sums (lanes_fast_sums.h) promise error bounds only. This file holds what
// they share and the row that lists them.
#ifndef KELVARA_SIMILARITY_KERNEL_LANES_H
#define KELVARA_SIMILARITY_KERNEL_LANES_H

#ifndef KELVARA_LANES_TARGET
#error "define KELVARA_LANES_TARGET before including kernel_lanes.h"
#endif

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace kelvara {
namespace similarity {
namespace {

using std::ptrdiff_t;

#define KELVARA_LANES_INLINE KELVARA_LANES_TARGET __attribute__((always_inline)) inline

// The step from a count known at run time to a template argument, written once: calls
// body(std::integral_constant<int, N>()) with N = count for 1 <= count <= Max (a count above Max
// gets Max). The bodies are generic lambdas that carry KELVARA_LANES_TARGET themselves: a lambda
// does not take the target attribute of the function it is written in, and without its own it
// could not inline the row's vector operations.
template <int Max, class Body>
KELVARA_LANES_INLINE void with_count(int count, const Body& body) {
    if (count >= Max) {
        body(std::integral_constant<int, Max>());
        return;
    }
    if constexpr (Max > 1) with_count<Max - 1>(count, body);
}

}  // namespace
}  // namespace similarity
}  // namespace kelvara

#include "lanes_lags.h"
#include "lanes_tiles.h"
#include "lanes_fast_sums.h"

// The row of one instruction set: its nine functions in namespace ns, over vector type V, and the
// table kTable that lists them.
#define KELVARA_DEFINE_KERNEL_ROW(ns, V, kTable, isa)                                              \
    namespace kelvara {                                                                           \
    namespace similarity {                                                                        \
    namespace ns {                                                                                \
    KELVARA_LANES_TARGET double crosscorr(const double* x, const double* y, int npoints,          \
                                          const double* weights, int width) {                     \
        return crosscorr_lanes<V>(x, y, npoints, weights, width);                                 \
    }                                                                                             \
    KELVARA_LANES_TARGET double autocorr(const double* x, int npoints, const double* weights,     \
                                         int width) {                                             \
        return autocorr_lanes<V>(x, npoints, weights, width);                                     \
    }                                                                                             \
    KELVARA_LANES_TARGET void crosscorr_codes(const double* x, const double* codes, int ncodes,   \
                                              int npoints, const double* weights, int width,      \
                                              double* sums) {                                     \
        crosscorr_codes_lanes<V>(x, codes, ncodes, npoints, weights, width, sums);                \
    }                                                                                             \
    KELVARA_LANES_TARGET void move_code(double* code, const double* object, int npoints,          \
                                        double rate) {                                            \
        move_code_lanes<V>(code, object, npoints, rate);                                          \
    }                                                                                             \
    KELVARA_LANES_TARGET void corr_objects_codes(const double* data, int nobjects,                \
                                                 const double* codes, int ncodes, int npoints,    \
                                                 double* sums) {                                  \
        corr_objects_codes_lanes<V>(data, nobjects, codes, ncodes, npoints, sums);                \
    }                                                                                             \
    KELVARA_LANES_TARGET void crosscorr_objects(const double* code, const double* data,           \
                                                int nobjects, int npoints,                        \
                                                const double* weights, int width, double* sums) { \
        crosscorr_objects_lanes<V>(code, data, nobjects, npoints, weights, width, sums);          \
    }                                                                                             \
    KELVARA_LANES_TARGET void autocorr_many(const double* const* patterns, int count,             \
                                            int npoints, const double* weights, int width,        \
                                            double* results) {                                    \
        autocorr_many_lanes<V>(patterns, count, npoints, weights, width, results);                \
    }                                                                                             \
    KELVARA_LANES_TARGET double banded_product(const double* x, int npoints,                      \
                                               const double* weights, int width,                  \
                                               double* product) {                                 \
        return banded_product_lanes<V>(x, npoints, weights, width, product);                      \
    }                                                                                             \
    KELVARA_LANES_TARGET void fast_dots(const double* objects, int nobjects, const double* codes, \
                                        int ncodes, int npoints, double* sums, double* squares) { \
        fast_dots_lanes<V>(objects, nobjects, codes, ncodes, npoints, sums, squares);             \
    }                                                                                             \
    }                                                                                             \
    extern const KernelTable kTable = {isa,           #ns,                                        \
                                       ns::crosscorr, ns::autocorr,                               \
                                       ns::crosscorr_codes, ns::move_code,                        \
                                       ns::corr_objects_codes, ns::crosscorr_objects,             \
                                       ns::autocorr_many, ns::banded_product, ns::fast_dots,      \
                                       V::lanes * V::code_vectors, V::lanes};                     \
    }                                                                                             \
    }

#endif
