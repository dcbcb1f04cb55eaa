// Lanes across patterns: one pattern against many (codes, or objects with the roles turned),
// lane i of a vector holding the sum of pattern i of a tiled block.
//
// Contract: every function gives the scalar reference's bits for every input: each lane is one
// sum of the reference, its products added in the reference's order (lanes_lags.h says why that
// is enough).
#ifndef KELVARA_SIMILARITY_LANES_TILES_H
#define KELVARA_SIMILARITY_LANES_TILES_H

#ifndef KELVARA_SIMILARITY_KERNEL_LANES_H
#error "lanes_tiles.h is included through kernel_lanes.h"
#endif

namespace kelvara {
namespace similarity {
namespace {

// ---------------------------------------------------------------------------------------------
// Lanes across codes. A block of up to V::code_vectors * lanes codes is transposed, a slice of
// positions at a time, into a tile on the stack: tile row m holds position m of every code of
// the block, one code per lane (lanes past the last code hold 0.0, and their sums are never
// read). At row m the forward sum of lag k gains x[m - k] * code[m] and the backward sum
// x[m + k] * code[m]: the reference's x[j] * y[j + k] and x[j + k] * y[j], with m ascending as j
// does. So one load of a tile row serves every lag chain of a sweep, x comes in broadcasts, and
// all lanes of a vector start and end together: whether a chain gets a term at row m depends on
// m and its lag alone, never on the lane.

// Doubles in a tile (16 KB): rows of one value per code of the block.
constexpr ptrdiff_t kTileDoubles = 2048;

// Lags whose forward and backward sums one pass over the pattern keeps (on the stack, between
// tile slices); wider windows take several passes, in ascending order of lags.
constexpr int kPassLags = 48;

// Hides where p points from the optimiser. Without it, the compiler sees that x[m - k] at row m
// is x[m + 1 - (k + 1)] at row m + 1 and carries x values from row to row in registers: then a
// broadcast is a shuffle on the arithmetic pipes instead of a load, and the chains spill.
KELVARA_LANES_INLINE const double* opaque(const double* p) {
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#endif
    return p;
}

// Rows m0 ... m0 + rows - 1 of the count codes at codes (pattern length n) into tile, B per row:
// square blocks of V::tile_block codes and positions transposed in registers, the edges one value
// at a time. Lanes past the last code get 0.0.
template <class V, int B>
KELVARA_LANES_TARGET void fill_tile(const double* codes, int count, ptrdiff_t n, ptrdiff_t m0,
                                    ptrdiff_t rows, double* tile) {
    constexpr int T = V::tile_block;
    static_assert(B % T == 0, "blocks of codes fill whole tile rows");
    int c = 0;
    for (; count - c >= T; c += T) {
        const double* block = codes + c * n + m0;
        ptrdiff_t r = 0;
        for (; rows - r >= T; r += T) V::transpose_block(block + r, n, tile + r * B + c, B);
        for (; r < rows; ++r)
            for (int i = 0; i < T; ++i) tile[r * B + c + i] = block[i * n + r];
    }
    for (; c < count; ++c) {
        const double* code = codes + c * n + m0;
        for (ptrdiff_t r = 0; r < rows; ++r) tile[r * B + c] = code[r];
    }
    for (; c < B; ++c)
        for (ptrdiff_t r = 0; r < rows; ++r) tile[r * B + c] = 0.0;
}

// Tile rows m = from ... to - 1 (tile row 0 is position m0) into the chains of lags
// k0 ... k0 + G - 1: fw[g] += x[m - k] * row, bw[g] += x[m + k] * row. With Checked, a chain
// gets its term only where the reference has one (m >= k forward, m + k < n backward); without,
// the caller has made sure that every chain has. Lag 0 (Lag0, g = 0) has no backward chain.
template <class V, int CV, int G, bool Lag0, bool Checked>
KELVARA_LANES_INLINE void lag_rows(const double* tile, const double* x, ptrdiff_t n, ptrdiff_t m0,
                                   ptrdiff_t from, ptrdiff_t to, ptrdiff_t k0,
                                   typename V::reg (&fw)[G][CV], typename V::reg (&bw)[G][CV]) {
    constexpr int L = V::lanes;
    constexpr int B = L * CV;
    for (ptrdiff_t m = from; m < to; ++m) {
        const double* row = tile + (m - m0) * B;
        const double* xm = opaque(x + m);
        typename V::reg t[CV];
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) t[v] = V::load(row + v * L);
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) {
            const ptrdiff_t k = k0 + g;
            if (!Checked || m >= k) {
                const typename V::reg xf = V::broadcast(xm[-k]);
#pragma GCC unroll 4
                for (int v = 0; v < CV; ++v) fw[g][v] = V::add(fw[g][v], V::mul(xf, t[v]));
            }
            if (!(Lag0 && g == 0) && (!Checked || m + k < n)) {
                const typename V::reg xb = V::broadcast(xm[k]);
#pragma GCC unroll 4
                for (int v = 0; v < CV; ++v) bw[g][v] = V::add(bw[g][v], V::mul(xb, t[v]));
            }
        }
    }
}

// One sweep of a tile slice (positions m0 ... m1 - 1) for the lags k0 ... k0 + G - 1, whose
// chains wait in fw_state and bw_state (G rows of B lanes each) between slices. Rows where every
// chain has a term run unchecked; the rows before and after, where some chains have none, are
// checked row by row.
template <class V, int CV, int G, bool Lag0>
KELVARA_LANES_TARGET void sweep_lags(const double* tile, const double* x, ptrdiff_t n, ptrdiff_t m0,
                                     ptrdiff_t m1, ptrdiff_t k0, double* fw_state,
                                     double* bw_state) {
    constexpr int L = V::lanes;
    constexpr int B = L * CV;
    typename V::reg fw[G][CV];
    typename V::reg bw[G][CV];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) {
            fw[g][v] = V::load(fw_state + g * B + v * L);
            bw[g][v] = V::load(bw_state + g * B + v * L);
        }
    const ptrdiff_t last = k0 + G - 1;
    const ptrdiff_t a = m0 > last ? (m0 < m1 ? m0 : m1) : (last < m1 ? last : m1);
    const ptrdiff_t fast_end = n - last < m1 ? n - last : m1;
    const ptrdiff_t b = fast_end > a ? fast_end : a;
    lag_rows<V, CV, G, Lag0, true>(tile, x, n, m0, m0, a, k0, fw, bw);
    lag_rows<V, CV, G, Lag0, false>(tile, x, n, m0, a, b, k0, fw, bw);
    lag_rows<V, CV, G, Lag0, true>(tile, x, n, m0, b, m1, k0, fw, bw);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) {
            V::store(fw_state + g * B + v * L, fw[g][v]);
            V::store(bw_state + g * B + v * L, bw[g][v]);
        }
}

// sums[c] = S(x, code c) for count <= CV * lanes codes, lanes across codes. Per pass of up to
// kPassLags lags, every slice of the tile is swept once per group of V::lag_group lags; then the
// pass's sums join each code's total in the reference's order (lag 0, then forward * w and
// backward * w per lag), lane by lane.
// With ObjectsInTile the roles turn: x is one code and the tiled patterns are objects, and
// sums[c] = S(object c, x). The chain the tile calls forward, x[m - k] * object[m], is then the
// reference's backward sum of (object, x), sum over j of object[j + k] * x[j], with the same
// rounded products (a product does not depend on the order of its operands) added in the same
// order, j ascending from 0.0; the tile's backward chain is likewise the reference's forward sum.
// So the two join the total the other way round, backward chain first.
template <class V, int CV, bool ObjectsInTile>
KELVARA_LANES_TARGET void code_block_sums(const double* x, const double* codes, int count,
                                          ptrdiff_t n, const double* weights, ptrdiff_t lags,
                                          double* sums) {
    constexpr int L = V::lanes;
    constexpr int B = L * CV;
    constexpr int G = V::lag_group;
    constexpr ptrdiff_t slice = kTileDoubles / B;
    alignas(64) double tile[kTileDoubles];
    alignas(64) double fw_state[kPassLags * B];
    alignas(64) double bw_state[kPassLags * B];
    alignas(64) double totals[B];
    typename V::reg total[CV];
#pragma GCC unroll 4
    for (int v = 0; v < CV; ++v) total[v] = V::zero();
    const ptrdiff_t swept = lags < n ? lags : n;
    for (ptrdiff_t p0 = 0; p0 < swept; p0 += kPassLags) {
        const ptrdiff_t p1 = swept - p0 < kPassLags ? swept : p0 + kPassLags;
        for (ptrdiff_t i = 0; i < (p1 - p0) * B; ++i) fw_state[i] = bw_state[i] = 0.0;
        for (ptrdiff_t m0 = 0; m0 < n; m0 += slice) {
            const ptrdiff_t m1 = n - m0 < slice ? n : m0 + slice;
            fill_tile<V, B>(codes, count, n, m0, m1 - m0, tile);
            for (ptrdiff_t k0 = p0; k0 < p1; k0 += G) {
                const int group = static_cast<int>(p1 - k0 < G ? p1 - k0 : G);
                double* fw = fw_state + (k0 - p0) * B;
                double* bw = bw_state + (k0 - p0) * B;
                with_count<G>(group, [&](auto lags_in_group) KELVARA_LANES_TARGET {
                    constexpr int lag_count = decltype(lags_in_group)::value;
                    if (k0 == 0)
                        sweep_lags<V, CV, lag_count, true>(tile, x, n, m0, m1, k0, fw, bw);
                    else
                        sweep_lags<V, CV, lag_count, false>(tile, x, n, m0, m1, k0, fw, bw);
                });
            }
        }
        for (ptrdiff_t lag = p0; lag < p1; ++lag) {
            // f and b: the reference's forward and backward sums of the lag
            const double* f = (ObjectsInTile ? bw_state : fw_state) + (lag - p0) * B;
            const double* b = (ObjectsInTile ? fw_state : bw_state) + (lag - p0) * B;
            if (lag == 0) {
                // lag 0 has a single chain, the tile's forward one, whichever way round
#pragma GCC unroll 4
                for (int v = 0; v < CV; ++v) total[v] = V::load(fw_state + v * L);
                continue;
            }
            const typename V::reg w = V::broadcast(weights[lag]);
#pragma GCC unroll 4
            for (int v = 0; v < CV; ++v) {
                total[v] = V::add(total[v], V::mul(V::load(f + v * L), w));
                total[v] = V::add(total[v], V::mul(V::load(b + v * L), w));
            }
        }
    }
    // Lags with an empty overlap: their sums are 0.0, weighted all the same.
    for (ptrdiff_t lag = swept > 1 ? swept : 1; lag < lags; ++lag) {
        const typename V::reg none = V::mul(V::zero(), V::broadcast(weights[lag]));
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) {
            total[v] = V::add(total[v], none);
            total[v] = V::add(total[v], none);
        }
    }
#pragma GCC unroll 4
    for (int v = 0; v < CV; ++v) V::store(totals + v * L, total[v]);
    for (int c = 0; c < count; ++c) sums[c] = totals[c];
}

// Tile rows m0 ... m1 - 1 against P objects at once: acc[p] += object_p[m] * row, the lag-0
// chains of P objects times CV vectors of codes, waiting in state (rows of kCodeBatch) between
// slices.
template <class V, int CV, int P>
KELVARA_LANES_TARGET void object_rows(const double* tile, const double* data, ptrdiff_t n,
                                      ptrdiff_t m0, ptrdiff_t m1, double* state) {
    constexpr int L = V::lanes;
    constexpr int B = L * CV;
    typename V::reg acc[P][CV];
    const double* object[P];
#pragma GCC unroll 16
    for (int p = 0; p < P; ++p) {
        object[p] = data + p * n;
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) acc[p][v] = V::load(state + p * kCodeBatch + v * L);
    }
    for (ptrdiff_t m = m0; m < m1; ++m) {
        const double* row = tile + (m - m0) * B;
        typename V::reg t[CV];
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) t[v] = V::load(row + v * L);
#pragma GCC unroll 16
        for (int p = 0; p < P; ++p) {
            const typename V::reg xo = V::broadcast(object[p][m]);
#pragma GCC unroll 4
            for (int v = 0; v < CV; ++v) acc[p][v] = V::add(acc[p][v], V::mul(xo, t[v]));
        }
    }
#pragma GCC unroll 16
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) V::store(state + p * kCodeBatch + v * L, acc[p][v]);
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

// Whether a last block of rest patterns takes the tile: unless it would leave most lanes of its
// one vector empty (then each of its patterns goes lanes across lags).
template <class V>
constexpr bool rest_takes_tile(int rest) {
    return 2 * rest > V::lanes;
}

// sums[c] = sum over j of x[j] * pattern_c[j] (the lag-0 sum alone) for count patterns: twelve
// chains at a time (then eight, four, two, one), each chain in a register of its own.
template <class V>
KELVARA_LANES_TARGET void corr_chains(const double* x, const double* patterns, int count,
                                      ptrdiff_t n, double* sums) {
    int c = 0;
    for (; c + 12 <= count; c += 12) corr_code_chains<V, 12>(x, patterns + c * n, n, sums + c);
    if (c + 8 <= count) {
        corr_code_chains<V, 8>(x, patterns + c * n, n, sums + c);
        c += 8;
    }
    if (c + 4 <= count) {
        corr_code_chains<V, 4>(x, patterns + c * n, n, sums + c);
        c += 4;
    }
    if (c + 2 <= count) {
        corr_code_chains<V, 2>(x, patterns + c * n, n, sums + c);
        c += 2;
    }
    if (c < count) corr_code_chains<V, 1>(x, patterns + c * n, n, sums + c);
}

// The sums of one broadcast pattern against each of `count` tiled patterns. With a window the
// tiled patterns go lanes across patterns, a block of V::code_vectors vectors at a time; a last
// block of fewer takes the vectors it fills, unless it would leave most lanes of a vector empty:
// then each of its patterns goes lanes across lags. Width 1 has a single chain per pattern, each
// in a register of its own. ObjectsInTile says which of the pair is the object: false, the
// broadcast one (sums S(x, code c)); true, the tiled ones (sums S(object o, code)).
template <class V, bool ObjectsInTile>
KELVARA_LANES_TARGET void tiled_sums_lanes(const double* broadcast, const double* tiled,
                                           int count, int npoints, const double* weights,
                                           int width, double* sums) {
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    if (width <= 1) {
        corr_chains<V>(broadcast, tiled, count, n, sums);
        return;
    }
    constexpr int L = V::lanes;
    constexpr int B = L * V::code_vectors;
    int i = 0;
    for (; count - i >= B; i += B)
        code_block_sums<V, V::code_vectors, ObjectsInTile>(broadcast, tiled + i * n, B, n,
                                                           weights, width, sums + i);
    const int rest = count - i;
    if (rest == 0) return;
    if (rest_takes_tile<V>(rest)) {
        with_count<V::code_vectors>((rest + L - 1) / L, [&](auto vectors) KELVARA_LANES_TARGET {
            code_block_sums<V, decltype(vectors)::value, ObjectsInTile>(
                broadcast, tiled + i * n, rest, n, weights, width, sums + i);
        });
        return;
    }
    for (; i < count; ++i) {
        const double* pattern = tiled + i * n;
        sums[i] = ObjectsInTile ? crosscorr_lanes<V>(pattern, broadcast, npoints, weights, width)
                                : crosscorr_lanes<V>(broadcast, pattern, npoints, weights, width);
    }
}

// S(x, code c) for every code: one object meets many codes, the codes in the tile.
template <class V>
KELVARA_LANES_TARGET void crosscorr_codes_lanes(const double* x, const double* codes, int ncodes,
                                                int npoints, const double* weights, int width,
                                                double* sums) {
    tiled_sums_lanes<V, false>(x, codes, ncodes, npoints, weights, width, sums);
}

// S(object o, code) for every object: the roles turned, the objects in the tile's lanes and the
// code broadcast, so that few codes against many objects fill whole vectors.
template <class V>
KELVARA_LANES_TARGET void crosscorr_objects_lanes(const double* code, const double* data,
                                                  int nobjects, int npoints,
                                                  const double* weights, int width,
                                                  double* sums) {
    tiled_sums_lanes<V, true>(code, data, nobjects, npoints, weights, width, sums);
}

// Lag-0 sums of a batch of objects against a batch of codes, lanes across codes. The positions go
// in slices: each block of codes is tiled once per slice for all the objects, and a few objects
// share each tile row. Slices outermost, so that between two tiles only a slice of each object
// is read again (the objects' chains wait in sums between slices, each added to in position
// order as the reference adds).
template <class V>
KELVARA_LANES_TARGET void corr_objects_codes_lanes(const double* data, int nobjects,
                                                   const double* codes, int ncodes, int npoints,
                                                   double* sums) {
    constexpr int L = V::lanes;
    constexpr int B = L * V::code_vectors;
    constexpr int P = V::object_group;
    constexpr ptrdiff_t slice = kTileDoubles / B;
    static_assert(kCodeBatch % B == 0, "a block's padded lanes stay inside a row of sums");
    const ptrdiff_t n = npoints > 0 ? npoints : 0;
    alignas(64) double tile[kTileDoubles];
    const int padded = ncodes > 0 ? (ncodes + B - 1) / B * B : 0;
    for (int o = 0; o < nobjects; ++o)
        for (int c = 0; c < padded; ++c) sums[o * kCodeBatch + c] = 0.0;
    for (ptrdiff_t m0 = 0; m0 < n; m0 += slice) {
        const ptrdiff_t m1 = n - m0 < slice ? n : m0 + slice;
        for (int c = 0; c < ncodes; c += B) {
            const int count = ncodes - c < B ? ncodes - c : B;
            with_count<V::code_vectors>((count + L - 1) / L, [&](auto vectors) KELVARA_LANES_TARGET {
                constexpr int CV = decltype(vectors)::value;
                fill_tile<V, L * CV>(codes + c * n, count, n, m0, m1 - m0, tile);
                for (int o = 0; o < nobjects; o += P) {
                    const int group = nobjects - o < P ? nobjects - o : P;
                    with_count<P>(group, [&](auto objects) KELVARA_LANES_TARGET {
                        object_rows<V, CV, decltype(objects)::value>(
                            tile, data + o * n, n, m0, m1, sums + o * kCodeBatch + c);
                    });
                }
            });
        }
    }
}

}  // namespace
}  // namespace similarity
}  // namespace kelvara

#endif
