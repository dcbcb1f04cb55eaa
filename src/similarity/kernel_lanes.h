// The lane-per-sum kernels, written once over a vector type and compiled once per instruction set.
//
// The including file defines KELVARA_LANES_TARGET (the function attribute of its instruction set,
// possibly empty) and, before including this file, a type with
//   reg; lanes; pair_groups; single_groups;
//   zero(), broadcast(double), load(const double*), store(double*, reg), add, sub, mul,
//   keep_scalar(double&) (an optimisation barrier, or nothing)
// all element-wise, each lane rounding exactly like one scalar operation. Everything here has
// internal linkage: every including file gets its own copy, built for its own instruction set.
// Include it once per file, at file scope.
//
// Why the results equal the scalar reference bit for bit: a lane is one sum of the reference.
// It starts from 0.0, gets exactly the reference's products (same operands, same order of
// operands) added one at a time in ascending order, and nothing else: no horizontal reduction,
// no zero terms for a lane whose overlap has ended (those are finished one lane at a time). The
// totals are then formed from the lane sums in the reference's order, one scalar operation at a
// time.
#ifndef KELVARA_SIMILARITY_KERNEL_LANES_H
#define KELVARA_SIMILARITY_KERNEL_LANES_H

#ifndef KELVARA_LANES_TARGET
#error "define KELVARA_LANES_TARGET before including kernel_lanes.h"
#endif

#include <cmath>
#include <cstddef>

namespace kelvara {
namespace similarity {
namespace {

using std::ptrdiff_t;

// The lag sums of the block of lags k0 ... k0 + G * lanes - 1, lane i holding lag k0 + i:
//   forward[i]  = sum over j < n - k0 - i of x[j] * y[j + k0 + i]
//   backward[i] = sum over j < n - k0 - i of x[j + k0 + i] * y[j]      (when Backward)
// each from 0.0 with j ascending. While j < n - (k0 + G * lanes - 1) every lane of the block has
// a term, and the vector loop runs; after that the lanes run out one by one, and each finishes
// its own chain alone, so that no lane ever gets a term the reference does not add.
template <class V, int G, bool Backward>
KELVARA_LANES_TARGET void lag_block(const double* x, const double* y, ptrdiff_t n, ptrdiff_t k0,
                                    double* forward, double* backward) {
    constexpr int L = V::lanes;
    typename V::reg fw[G];
    typename V::reg bw[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
        fw[g] = V::zero();
        bw[g] = V::zero();
    }
    const ptrdiff_t common = n - (k0 + G * L - 1);
    ptrdiff_t j = 0;
    for (; j < common; ++j) {
        const typename V::reg xj = V::broadcast(x[j]);
        const typename V::reg yj = V::broadcast(y[j]);
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) {
            fw[g] = V::add(fw[g], V::mul(xj, V::load(y + j + k0 + g * L)));
            if (Backward) bw[g] = V::add(bw[g], V::mul(V::load(x + j + k0 + g * L), yj));
        }
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
        V::store(forward + g * L, fw[g]);
        if (Backward) V::store(backward + g * L, bw[g]);
    }
    for (int i = 0; i < G * L; ++i) {
        const ptrdiff_t lag = k0 + i;
        const ptrdiff_t end = n - lag;
        double f = forward[i];
        double b = Backward ? backward[i] : 0.0;
        for (ptrdiff_t t = j; t < end; ++t) {
            f = f + x[t] * y[t + lag];
            if (Backward) b = b + x[t + lag] * y[t];
        }
        forward[i] = f;
        if (Backward) backward[i] = b;
    }
}

// lag_block with the group count G chosen at run time, 1 <= groups <= Max.
template <class V, bool Backward, int Max>
KELVARA_LANES_TARGET void lag_block_of(int groups, const double* x, const double* y, ptrdiff_t n,
                                       ptrdiff_t k0, double* forward, double* backward) {
    if (groups >= Max) {
        lag_block<V, Max, Backward>(x, y, n, k0, forward, backward);
        return;
    }
    if constexpr (Max > 1) lag_block_of<V, Backward, Max - 1>(groups, x, y, n, k0, forward, backward);
}

// Lags are cut into blocks of about equal size, each at most Max vectors wide: one sweep over the
// pattern per block, with as many independent chains as the block has vectors (times two with
// backward sums). Only lags with a non-empty overlap (lag < n) are swept.
struct LagBlocks {
    ptrdiff_t vectors;  // vectors of lanes over all swept lags
    ptrdiff_t blocks;
};

inline LagBlocks plan_lag_blocks(ptrdiff_t swept, int lanes, int max_groups) {
    LagBlocks plan;
    plan.vectors = (swept + lanes - 1) / lanes;
    plan.blocks = (plan.vectors + max_groups - 1) / max_groups;
    return plan;
}

// Vectors in block b of the plan: the first (vectors mod blocks) blocks get one more.
inline int block_groups(const LagBlocks& plan, ptrdiff_t b) {
    const ptrdiff_t base = plan.vectors / plan.blocks;
    return static_cast<int>(base + (b < plan.vectors % plan.blocks ? 1 : 0));
}

// The lag-0 sum alone: one chain, which no lane can shorten.
KELVARA_LANES_TARGET inline double lag0_sum(const double* x, const double* y, ptrdiff_t n) {
    double sum = 0.0;
    for (ptrdiff_t j = 0; j < n; ++j) sum = sum + x[j] * y[j];
    return sum;
}

// S(x, y) in the order of crosscorr_scalar: lag 0, then per lag forward * w, backward * w.
template <class V>
KELVARA_LANES_TARGET double crosscorr_lanes(const double* x, const double* y, int npoints,
                                            const double* weights, int width) {
    constexpr int L = V::lanes;
    constexpr int Max = V::pair_groups;
    double forward[Max * L];
    double backward[Max * L];
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    const ptrdiff_t lags = width > 1 ? width : 1;
    const ptrdiff_t swept = lags < n ? lags : n;
    if (lags == 1) return lag0_sum(x, y, n);
    double total = 0.0;
    const LagBlocks plan = plan_lag_blocks(swept, L, Max);
    ptrdiff_t k0 = 0;
    for (ptrdiff_t b = 0; b < plan.blocks; ++b) {
        const int groups = block_groups(plan, b);
        lag_block_of<V, true, Max>(groups, x, y, n, k0, forward, backward);
        const ptrdiff_t count = static_cast<ptrdiff_t>(groups) * L;
        for (ptrdiff_t i = 0; i < count && k0 + i < swept; ++i) {
            const ptrdiff_t lag = k0 + i;
            if (lag == 0) {
                total = forward[0];
                continue;
            }
            total = total + forward[i] * weights[lag];
            total = total + backward[i] * weights[lag];
        }
        k0 += count;
    }
    // Lags with an empty overlap: their sums are 0.0, weighted all the same.
    for (ptrdiff_t lag = swept > 1 ? swept : 1; lag < lags; ++lag) {
        total = total + 0.0 * weights[lag];
        total = total + 0.0 * weights[lag];
    }
    return total;
}

// A(x) in the order of autocorr_scalar: s = lag 0 sum, then per lag p = sum * w, s = s + (p + p).
template <class V>
KELVARA_LANES_TARGET double autocorr_lanes(const double* x, int npoints, const double* weights,
                                           int width) {
    constexpr int L = V::lanes;
    constexpr int Max = V::single_groups;
    double lagged[Max * L];
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    const ptrdiff_t lags = width > 1 ? width : 1;
    const ptrdiff_t swept = lags < n ? lags : n;
    if (lags == 1) return std::sqrt(lag0_sum(x, x, n));
    double s = 0.0;
    const LagBlocks plan = plan_lag_blocks(swept, L, Max);
    ptrdiff_t k0 = 0;
    for (ptrdiff_t b = 0; b < plan.blocks; ++b) {
        const int groups = block_groups(plan, b);
        lag_block_of<V, false, Max>(groups, x, x, n, k0, lagged, nullptr);
        const ptrdiff_t count = static_cast<ptrdiff_t>(groups) * L;
        for (ptrdiff_t i = 0; i < count && k0 + i < swept; ++i) {
            const ptrdiff_t lag = k0 + i;
            if (lag == 0) {
                s = lagged[0];
                continue;
            }
            const double p = lagged[i] * weights[lag];
            s = s + (p + p);
        }
        k0 += count;
    }
    for (ptrdiff_t lag = swept > 1 ? swept : 1; lag < lags; ++lag) {
        const double p = 0.0 * weights[lag];
        s = s + (p + p);
    }
    return std::sqrt(s);
}

// Lag-0 sums of C codes against one pattern, one independent chain per code:
// sums[c] = sum over j of x[j] * code_c[j], ascending from 0.0.
// V::keep_scalar(acc) keeps each chain in a register of its own: packed into vectors, the
// chains would need a shuffle per code value to gather them, which costs more than it saves.
template <class V, int C>
KELVARA_LANES_TARGET void corr_code_chains(const double* x, const double* codes, ptrdiff_t n,
                                           double* sums) {
    double acc[C];
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) acc[c] = 0.0;
    for (ptrdiff_t j = 0; j < n; ++j) {
        const double xj = x[j];
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
            acc[c] = acc[c] + xj * codes[c * n + j];
            V::keep_scalar(acc[c]);
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) sums[c] = acc[c];
}

// S(x, code c) for every code. Width 1 has a single chain per code, so codes go twelve at a time
// (then eight, four, two, one): with fewer chains the adds wait on each other, with more the
// chains no longer fit in the registers. Wider windows have chains enough across their lags.
template <class V>
KELVARA_LANES_TARGET void crosscorr_codes_lanes(const double* x, const double* codes, int ncodes,
                                                int npoints, const double* weights, int width,
                                                double* sums) {
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    if (width > 1) {
        for (int c = 0; c < ncodes; ++c)
            sums[c] = crosscorr_lanes<V>(x, codes + c * n, npoints, weights, width);
        return;
    }
    int c = 0;
    for (; c + 12 <= ncodes; c += 12) corr_code_chains<V, 12>(x, codes + c * n, n, sums + c);
    if (c + 8 <= ncodes) {
        corr_code_chains<V, 8>(x, codes + c * n, n, sums + c);
        c += 8;
    }
    if (c + 4 <= ncodes) {
        corr_code_chains<V, 4>(x, codes + c * n, n, sums + c);
        c += 4;
    }
    if (c + 2 <= ncodes) {
        corr_code_chains<V, 2>(x, codes + c * n, n, sums + c);
        c += 2;
    }
    if (c < ncodes) corr_code_chains<V, 1>(x, codes + c * n, n, sums + c);
}

// code[m] = rate * (object[m] - code[m]) + code[m]: subtract, multiply, add, each rounded.
template <class V>
KELVARA_LANES_TARGET void move_code_lanes(double* code, const double* object, int npoints,
                                          double rate) {
    constexpr int L = V::lanes;
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    const typename V::reg r = V::broadcast(rate);
    ptrdiff_t m = 0;
    for (; m + L <= n; m += L) {
        const typename V::reg old = V::load(code + m);
        V::store(code + m, V::add(V::mul(r, V::sub(V::load(object + m), old)), old));
    }
    for (; m < n; ++m) code[m] = rate * (object[m] - code[m]) + code[m];
}

}  // namespace
}  // namespace similarity
}  // namespace kelvara

// The row of one instruction set: its four functions in namespace ns, over vector type V, and the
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
    }                                                                                             \
    extern const KernelTable kTable = {isa, #ns, ns::crosscorr, ns::autocorr,                     \
                                       ns::crosscorr_codes, ns::move_code};                       \
    }                                                                                             \
    }

#endif
