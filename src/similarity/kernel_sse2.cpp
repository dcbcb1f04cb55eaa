// The SSE2 row: two lanes of double.
#include "dispatch.h"
#include "kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>

#define KELVARA_LANES_TARGET __attribute__((target("sse2")))
// The per-function target enables SSE2 even where the build's baseline lacks it, as 32-bit x86
// may.
#define KELVARA_OP __attribute__((target("sse2"), always_inline)) static inline

namespace {
struct Sse2 {
    using reg = __m128d;
    static constexpr int lanes = 2;
    static constexpr int pair_groups = 5;    // 10 accumulators of 16 registers
    static constexpr int single_groups = 8;
    static constexpr int code_vectors = 2;  // codes across lanes: 12 chains, 2 rows, a broadcast
    static constexpr int lag_group = 3;
    static constexpr int object_group = 6;
    static constexpr int tile_block = 2;
    // 4 objects times 3 codes gives the 12 chains; raising either factor raises register pressure.
    static constexpr int dot_objects = 4;  // dots: 12 chains of objects times codes
    static constexpr int dot_codes = 3;
    // dst[r * dst_stride + c] = src[c * src_stride + r] for r, c < 2.
    KELVARA_OP void transpose_block(const double* src, std::ptrdiff_t src_stride, double* dst,
                                    std::ptrdiff_t dst_stride) {
        // Both rows are read before either store. Rows (1, 2) and (3, 4) become (1, 3) and (2, 4):
        // unpacklo pairs the low lanes, unpackhi the high ones. Unaligned loads and stores put no
        // alignment demand on the pointers.
        const __m128d a = _mm_loadu_pd(src);
        const __m128d b = _mm_loadu_pd(src + src_stride);
        _mm_storeu_pd(dst, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(dst + dst_stride, _mm_unpackhi_pd(a, b));
    }
    KELVARA_OP reg zero() { return _mm_setzero_pd(); }
    KELVARA_OP reg broadcast(double v) { return _mm_set1_pd(v); }
    KELVARA_OP reg load(const double* p) { return _mm_loadu_pd(p); }
    KELVARA_OP void store(double* p, reg v) { _mm_storeu_pd(p, v); }
    KELVARA_OP reg add(reg a, reg b) { return _mm_add_pd(a, b); }
    KELVARA_OP reg sub(reg a, reg b) { return _mm_sub_pd(a, b); }
    KELVARA_OP reg mul(reg a, reg b) { return _mm_mul_pd(a, b); }
    // Emits no instruction, but the compiler must assume v is read and changed in an SSE register,
    // so it cannot merge or reorder arithmetic on v across this point.
    KELVARA_OP void keep_scalar(double& v) { __asm__("" : "+x"(v)); }
};
}  // namespace

#include "kernel_lanes.h"
// Both preprocessor branches define kSse2Kernels, so the name exists on every architecture.
KELVARA_DEFINE_KERNEL_ROW(sse2, Sse2, kSse2Kernels, Isa::sse2)

#else
#include "kernel_row_absent.h"
KELVARA_ABSENT_KERNEL_ROW(kSse2Kernels)
#endif
