// The filter's fast sums (filter.h): W x of an object and the dot products of objects with codes.
//
// Contract: unlike the other kernels these do NOT give the scalar reference's bits. They promise
// only the error bounds stated with banded_product and fast_dots in dispatch.h (every sum within
// gamma of its terms' count times the sum of its terms' absolute values), on which the filter's
// proof rests; their order of additions is their own, so they run lanes across positions: each
// lane sums every lanes-th product, and the lanes are added at the end.
#ifndef KELVARA_SIMILARITY_LANES_FAST_SUMS_H
#define KELVARA_SIMILARITY_LANES_FAST_SUMS_H

#ifndef KELVARA_SIMILARITY_KERNEL_LANES_H
#error "lanes_fast_sums.h is included through kernel_lanes.h"
#endif

namespace kelvara {
namespace similarity {
namespace {

// The lanes of v added up, in lane order.
template <class V>
KELVARA_LANES_INLINE double lane_sum(typename V::reg v) {
    alignas(64) double lane[V::lanes];
    V::store(lane, v);
    double sum = 0.0;
    for (int i = 0; i < V::lanes; ++i) sum = sum + lane[i];
    return sum;
}

// product = W x (the band matrix, lags below min(width, n)) and the returned sum of squares, as
// banded_product_scalar promises. Positions whose window lies inside the pattern go lanes across
// positions; at the edges, a term outside the pattern is an exact 0.0.
template <class V>
KELVARA_LANES_TARGET double banded_product_lanes(const double* x, int npoints,
                                                 const double* weights, int width,
                                                 double* product) {
    constexpr int L = V::lanes;
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    const ptrdiff_t lags = width < npoints ? (width > 1 ? width : 1) : n;
    auto edge = [&](ptrdiff_t i) {
        double total = x[i];
        for (ptrdiff_t k = 1; k < lags; ++k)
            total = total + weights[k] * ((i >= k ? x[i - k] : 0.0) + (i + k < n ? x[i + k] : 0.0));
        product[i] = total;
    };
    const ptrdiff_t inner_end = n - lags + 1;  // positions i with i + lags - 1 < n
    ptrdiff_t i = 0;
    for (; i < lags - 1 && i < n; ++i) edge(i);
    for (; i + L <= inner_end; i += L) {
        typename V::reg total = V::load(x + i);
        for (ptrdiff_t k = 1; k < lags; ++k)
            total = V::add(total, V::mul(V::broadcast(weights[k]),
                                         V::add(V::load(x + i - k), V::load(x + i + k))));
        V::store(product + i, total);
    }
    for (; i < n; ++i) edge(i);
    typename V::reg squares = V::zero();
    ptrdiff_t m = 0;
    for (; m + L <= n; m += L) {
        const typename V::reg v = V::load(x + m);
        squares = V::add(squares, V::mul(v, v));
    }
    double sum = lane_sum<V>(squares);
    for (; m < n; ++m) sum = sum + x[m] * x[m];
    return sum;
}

// The dot products of P objects with C codes (sums[p * kCodeBatch + c]), and with Squares the
// codes' sums of squares: P * C (+ C) chains of lanes, each code vector loaded once for all.
template <class V, int P, int C, bool Squares>
KELVARA_LANES_TARGET void dot_group(const double* objects, const double* codes, ptrdiff_t n,
                                    double* sums, double* squares) {
    constexpr int L = V::lanes;
    typename V::reg acc[P][C];
    typename V::reg sq[C];
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) {
        sq[c] = V::zero();
#pragma GCC unroll 16
        for (int p = 0; p < P; ++p) acc[p][c] = V::zero();
    }
    ptrdiff_t i = 0;
    for (; i + L <= n; i += L) {
        typename V::reg code[C];
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) code[c] = V::load(codes + c * n + i);
#pragma GCC unroll 16
        for (int p = 0; p < P; ++p) {
            const typename V::reg y = V::load(objects + p * n + i);
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c) acc[p][c] = V::add(acc[p][c], V::mul(y, code[c]));
        }
        if (Squares) {
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c) sq[c] = V::add(sq[c], V::mul(code[c], code[c]));
        }
    }
    for (int c = 0; c < C; ++c) {
        const double* code = codes + c * n;
        for (int p = 0; p < P; ++p) {
            const double* y = objects + p * n;
            double sum = lane_sum<V>(acc[p][c]);
            for (ptrdiff_t t = i; t < n; ++t) sum = sum + y[t] * code[t];
            sums[p * kCodeBatch + c] = sum;
        }
        if (Squares) {
            double sum = lane_sum<V>(sq[c]);
            for (ptrdiff_t t = i; t < n; ++t) sum = sum + code[t] * code[t];
            squares[c] = sum;
        }
    }
}

// fast_dots: with squares, object 0 goes alone, V::dot_codes + 1 codes at a time with their
// squares (twice as many chains per code, within the registers); the other objects go
// V::dot_objects at a time against V::dot_codes codes.
template <class V>
KELVARA_LANES_TARGET void fast_dots_lanes(const double* objects, int nobjects, const double* codes,
                                          int ncodes, int npoints, double* sums,
                                          double* squares) {
    constexpr int P = V::dot_objects;
    constexpr int C = V::dot_codes;
    constexpr int S = C + 1;
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    int first = 0;
    if (squares != nullptr) {
        for (int c = 0; c < ncodes; c += S) {
            const int count = ncodes - c < S ? ncodes - c : S;
            with_count<S>(count, [&](auto codes_in_group) KELVARA_LANES_TARGET {
                dot_group<V, 1, decltype(codes_in_group)::value, true>(
                    objects, codes + c * n, n, sums + c, squares + c);
            });
        }
        first = 1;
    }
    for (int o = first; o < nobjects; o += P) {
        const int group = nobjects - o < P ? nobjects - o : P;
        for (int c = 0; c < ncodes; c += C) {
            const int count = ncodes - c < C ? ncodes - c : C;
            with_count<P>(group, [&](auto objects_in_group) KELVARA_LANES_TARGET {
                with_count<C>(count, [&](auto codes_in_group) KELVARA_LANES_TARGET {
                    dot_group<V, decltype(objects_in_group)::value,
                              decltype(codes_in_group)::value, false>(
                        objects + o * n, codes + c * n, n, sums + o * kCodeBatch + c, nullptr);
                });
            });
        }
    }
}

}  // namespace
}  // namespace similarity
}  // namespace kelvara

#endif
