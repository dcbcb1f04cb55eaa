// The 4 x 4 transposition that the AVX2 and AVX-512 rows fill their tiles with (AVX-512F includes
// AVX2). The including file defines KELVARA_OP, the attributes of its instruction set.
#ifndef KELVARA_SIMILARITY_TILE_AVX2_H
#define KELVARA_SIMILARITY_TILE_AVX2_H

#include <immintrin.h>

#include <cstddef>

namespace {

// dst[r * dst_stride + c] = src[c * src_stride + r] for r, c < 4: four values of each of four
// codes become four tile rows. Values are only moved, never computed.
KELVARA_OP void transpose_4x4(const double* src, std::ptrdiff_t src_stride, double* dst,
                              std::ptrdiff_t dst_stride) {
    const __m256d a = _mm256_loadu_pd(src);
    const __m256d b = _mm256_loadu_pd(src + src_stride);
    const __m256d c = _mm256_loadu_pd(src + 2 * src_stride);
    const __m256d d = _mm256_loadu_pd(src + 3 * src_stride);
    const __m256d ab_even = _mm256_unpacklo_pd(a, b);  // a0 b0 a2 b2
    const __m256d ab_odd = _mm256_unpackhi_pd(a, b);   // a1 b1 a3 b3
    const __m256d cd_even = _mm256_unpacklo_pd(c, d);
    const __m256d cd_odd = _mm256_unpackhi_pd(c, d);
    _mm256_storeu_pd(dst, _mm256_permute2f128_pd(ab_even, cd_even, 0x20));
    _mm256_storeu_pd(dst + dst_stride, _mm256_permute2f128_pd(ab_odd, cd_odd, 0x20));
    _mm256_storeu_pd(dst + 2 * dst_stride, _mm256_permute2f128_pd(ab_even, cd_even, 0x31));
    _mm256_storeu_pd(dst + 3 * dst_stride, _mm256_permute2f128_pd(ab_odd, cd_odd, 0x31));
}

}  // namespace

#endif
