// The AVX2 row: four lanes of double. Built with the target attribute alone (AVX2 without fused
// multiply-add), so the file compiles with the baseline flags of either build and runs only
// where the CPU has AVX2.
#include "dispatch.h"
#include "kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define KELVARA_LANES_TARGET __attribute__((target("avx2")))
#define KELVARA_OP __attribute__((target("avx2"), always_inline)) static inline

#include "tile_avx2.h"

namespace {
struct Avx2 {
    using reg = __m256d;
    static constexpr int lanes = 4;
    static constexpr int pair_groups = 5;    // 10 accumulators of 16 registers
    static constexpr int single_groups = 8;
    static constexpr int code_vectors = 2;  // codes across lanes: 12 chains, 2 rows, a broadcast
    static constexpr int lag_group = 3;
    static constexpr int object_group = 6;
    static constexpr int tile_block = 4;
    static constexpr int dot_objects = 4;  // dots: 12 chains of objects times codes
    static constexpr int dot_codes = 3;
    KELVARA_OP void transpose_block(const double* src, std::ptrdiff_t src_stride, double* dst,
                                    std::ptrdiff_t dst_stride) {
        transpose_4x4(src, src_stride, dst, dst_stride);
    }
    KELVARA_OP reg zero() { return _mm256_setzero_pd(); }
    KELVARA_OP reg broadcast(double v) { return _mm256_set1_pd(v); }
    KELVARA_OP reg load(const double* p) { return _mm256_loadu_pd(p); }
    KELVARA_OP void store(double* p, reg v) { _mm256_storeu_pd(p, v); }
    KELVARA_OP reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
    KELVARA_OP reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
    KELVARA_OP reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
    KELVARA_OP void keep_scalar(double& v) { __asm__("" : "+x"(v)); }
};
}  // namespace

#include "kernel_lanes.h"
KELVARA_DEFINE_KERNEL_ROW(avx2, Avx2, kAvx2Kernels, Isa::avx2)

#else
#include "kernel_row_absent.h"
KELVARA_ABSENT_KERNEL_ROW(kAvx2Kernels)
#endif
