// Lanes across lags: the sums of one pair of patterns (S, A), lane i of a vector holding the lag
// sum of one lag, and the per-pattern chains (moves, norms of many patterns at width 1).
//
// Contract: every function gives the scalar reference's bits for every input.
//
// Why the results equal the scalar reference bit for bit: a lane is one sum of the reference.
// It starts from 0.0, gets exactly the reference's products (same operands, same order of
// operands) added one at a time in ascending order, and nothing else: no horizontal reduction,
// no zero terms for a lane whose overlap has ended (those are finished one lane at a time). The
// totals are then formed from the lane sums in the reference's order, one scalar operation at a
// time.
#ifndef KELVARA_SIMILARITY_LANES_LAGS_H
#define KELVARA_SIMILARITY_LANES_LAGS_H

#ifndef KELVARA_SIMILARITY_KERNEL_LANES_H
#error "lanes_lags.h is included through kernel_lanes.h"
#endif

namespace kelvara {
namespace similarity {
namespace {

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
        with_count<Max>(groups, [&](auto g) KELVARA_LANES_TARGET {
            lag_block<V, decltype(g)::value, true>(x, y, n, k0, forward, backward);
        });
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
        with_count<Max>(groups, [&](auto g) KELVARA_LANES_TARGET {
            lag_block<V, decltype(g)::value, false>(x, x, n, k0, lagged, nullptr);
        });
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

// Sums of squares of C patterns anywhere, one independent chain per pattern, each in the
// reference's order (ascending from 0.0), each in a register of its own (as corr_code_chains).
template <class V, int C>
KELVARA_LANES_TARGET void square_chains(const double* const* patterns, ptrdiff_t n, double* sums) {
    double acc[C];
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) acc[c] = 0.0;
    for (ptrdiff_t j = 0; j < n; ++j) {
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
            acc[c] = acc[c] + patterns[c][j] * patterns[c][j];
            V::keep_scalar(acc[c]);
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) sums[c] = acc[c];
}

// A(patterns[i]) for count patterns: at width 1 a norm is one chain, so twelve of them run at
// once; wider windows go pattern by pattern, lanes across lags.
template <class V>
KELVARA_LANES_TARGET void autocorr_many_lanes(const double* const* patterns, int count,
                                              int npoints, const double* weights, int width,
                                              double* results) {
    constexpr int C = 12;
    if (width > 1) {
        for (int i = 0; i < count; ++i)
            results[i] = autocorr_lanes<V>(patterns[i], npoints, weights, width);
        return;
    }
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    for (int i = 0; i < count; i += C) {
        with_count<C>(count - i < C ? count - i : C, [&](auto chains) KELVARA_LANES_TARGET {
            square_chains<V, decltype(chains)::value>(patterns + i, n, results + i);
        });
    }
    for (int i = 0; i < count; ++i) results[i] = std::sqrt(results[i]);
}

}  // namespace
}  // namespace similarity
}  // namespace kelvara

#endif
