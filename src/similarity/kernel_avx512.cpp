// The AVX-512 row: eight lanes of double, AVX-512F alone (target attribute, no fused multiply-add).
#include "dispatch.h"
#include "kernel.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define KELVARA_LANES_TARGET __attribute__((target("avx512f")))
#define KELVARA_OP __attribute__((target("avx512f"), always_inline)) static inline

#include "tile_avx2.h"

namespace {
struct Avx512 {
    using reg = __m512d;
    static constexpr int lanes = 8;
    // Each group holds a forward and a backward vector, so one sweep covers up to 8 * 8 = 64 lags.
    static constexpr int pair_groups = 8;    // 16 accumulators of 32 registers
    static constexpr int single_groups = 12;
    static constexpr int code_vectors = 2;  // codes across lanes: 24 chains, 2 rows, broadcasts
    static constexpr int lag_group = 6;
    static constexpr int object_group = 12;
    // Stays at 4 although a vector has 8 lanes, because transpose_4x4 moves 4 by 4 squares;
    // fill_tile needs it to divide the tile's row length, here 8 or 16.
    static constexpr int tile_block = 4;
    static constexpr int dot_objects = 4;  // dots: 24 chains of objects times codes
    // 4 * 6 = 24 chains, 6 code vectors and one object vector take 31 of the 32 registers.
    static constexpr int dot_codes = 6;
    KELVARA_OP void transpose_block(const double* src, std::ptrdiff_t src_stride, double* dst,
                                    std::ptrdiff_t dst_stride) {
        transpose_4x4(src, src_stride, dst, dst_stride);
    }
    KELVARA_OP reg zero() { return _mm512_setzero_pd(); }
    KELVARA_OP reg broadcast(double v) { return _mm512_set1_pd(v); }
    KELVARA_OP reg load(const double* p) { return _mm512_loadu_pd(p); }
    KELVARA_OP void store(double* p, reg v) { _mm512_storeu_pd(p, v); }
    KELVARA_OP reg add(reg a, reg b) { return _mm512_add_pd(a, b); }
    KELVARA_OP reg sub(reg a, reg b) { return _mm512_sub_pd(a, b); }
    KELVARA_OP reg mul(reg a, reg b) { return _mm512_mul_pd(a, b); }
    // The empty assembly emits no instruction, but the compiler must treat v as changed in its
    // register, so it cannot pack neighbouring chains into one vector.
    KELVARA_OP void keep_scalar(double& v) { __asm__("" : "+x"(v)); }
};
}  // namespace

#include "kernel_lanes.h"
KELVARA_DEFINE_KERNEL_ROW(avx512, Avx512, kAvx512Kernels, Isa::avx512)

#else
#include "kernel_row_absent.h"
KELVARA_ABSENT_KERNEL_ROW(kAvx512Kernels)
#endif
