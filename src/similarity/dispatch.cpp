// The scalar row, processor detection and the choice of row.
#include "dispatch.h"

#include "kernel.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kelvara {
namespace similarity {

// Holds the plain reference loops and picks the kernel row to run. The scalar functions step
// through patterns stored back to back, or through pointers to them, and mostly hand the sums to
// crosscorr_scalar, autocorr_scalar or corr_scalar; kScalarKernels gathers them into a table. The
// choice runs from read_cpu_features through widest_isa to kernels_for, which indexes kRows by
// Isa. No result is cached, so active_kernels repeats that whole path on each call.
void crosscorr_codes_scalar(const double* x, const double* codes, int ncodes, int npoints,
                            const double* weights, int width, double* sums) {
    // Clamped so that a negative npoints cannot step backwards from codes. The wide type also
    // keeps c * length from overflowing int on 64-bit builds: 50000 codes of 50000 points reach
    // offset 2500000000.
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    for (int c = 0; c < ncodes; ++c)
        sums[c] = crosscorr_scalar(x, codes + c * length, npoints, weights, width);
}

void move_code_scalar(double* code, const double* object, int npoints, double rate) {
    for (std::ptrdiff_t m = 0; m < npoints; ++m) {
        const double diff = object[m] - code[m];
        // With rate 0.25, code 2 and object 6, diff is 4 and the code moves to 3. At rate 1 the
        // result can still miss object[m] by rounding, since diff is itself rounded.
        code[m] = rate * diff + code[m];
    }
}

void corr_objects_codes_scalar(const double* data, int nobjects, const double* codes, int ncodes,
                               int npoints, double* sums) {
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    // Rows of sums lie kCodeBatch apart whatever ncodes is: object 2, code 5 lands at 2 * 64 + 5 =
    // 133. More than 64 codes would spill into the next object's row.
    for (int o = 0; o < nobjects; ++o)
        for (int c = 0; c < ncodes; ++c)
            sums[o * kCodeBatch + c] = corr_scalar(data + o * length, codes + c * length, npoints);
}

void crosscorr_objects_scalar(const double* code, const double* data, int nobjects, int npoints,
                              const double* weights, int width, double* sums) {
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    // The object stays the first argument, as in crosscorr_codes_scalar, so both give the same
    // bits for the same pair.
    for (int o = 0; o < nobjects; ++o)
        sums[o] = crosscorr_scalar(data + o * length, code, npoints, weights, width);
}

void autocorr_many_scalar(const double* const* patterns, int count, int npoints,
                          const double* weights, int width, double* results) {
    for (int i = 0; i < count; ++i) results[i] = autocorr_scalar(patterns[i], npoints, weights, width);
}

double banded_product_scalar(const double* x, int npoints, const double* weights, int width,
                             double* product) {
    const std::ptrdiff_t n = npoints > 0 ? npoints : 0;
    // No lag reaches past the pattern: 5 points at width 9 use lags 1 to 4. At width 1 or less the
    // lag loop never runs and product is a copy of x.
    const std::ptrdiff_t lags = width < npoints ? width : n;
    double squares = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double total = x[i];
        // Lag 0 is the bare x[i], so weights[0] is never read. For x = 1, 2, 3, width 2 and
        // weights[1] = 0.5, product is 2, 4, 4 and the returned squares are 14.
        for (std::ptrdiff_t k = 1; k < lags; ++k) {
            // a term outside the pattern is an exact 0.0, which adds no rounding
            const double pair = (i >= k ? x[i - k] : 0.0) + (i + k < n ? x[i + k] : 0.0);
            total = total + weights[k] * pair;
        }
        product[i] = total;
        squares = squares + x[i] * x[i];
    }
    return squares;
}

void fast_dots_scalar(const double* objects, int nobjects, const double* codes, int ncodes,
                      int npoints, double* sums, double* squares) {
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    for (int o = 0; o < nobjects; ++o)
        for (int c = 0; c < ncodes; ++c)
            sums[o * kCodeBatch + c] = corr_scalar(objects + o * length, codes + c * length, npoints);
    if (squares != nullptr)
        for (int c = 0; c < ncodes; ++c)
            squares[c] = corr_scalar(codes + c * length, codes + c * length, npoints);
}

extern const KernelTable kScalarKernels = {Isa::scalar,
                                           "scalar",
                                           crosscorr_scalar,
                                           autocorr_scalar,
                                           crosscorr_codes_scalar,
                                           move_code_scalar,
                                           corr_objects_codes_scalar,
                                           crosscorr_objects_scalar,
                                           autocorr_many_scalar,
                                           banded_product_scalar,
                                           fast_dots_scalar,
                                           1,
                                           1};

// One row per instruction set, in the order of Isa.
static const KernelTable* const kRows[] = {
    &kScalarKernels,  // Isa::scalar: the reference, everywhere
    &kSse2Kernels,    // Isa::sse2: 2 lanes
    &kAvx2Kernels,    // Isa::avx2: 4 lanes
    &kAvx512Kernels,  // Isa::avx512: 8 lanes, AVX-512F
};
static_assert(sizeof kRows / sizeof kRows[0] == kIsaCount, "one row per instruction set");
// kernels_for casts Isa straight to an index, so reordering the enum alone would silently select
// another row's code.
static_assert(static_cast<int>(Isa::scalar) == 0 && static_cast<int>(Isa::sse2) == 1 &&
                  static_cast<int>(Isa::avx2) == 2 && static_cast<int>(Isa::avx512) == 3,
              "kRows is indexed by Isa");

KELVARA_LOADER_SAFE CpuFeatures read_cpu_features() {
    CpuFeatures cpu = {false, false, false, false, false};
#if defined(__x86_64__) || defined(__i386__)
    // The __cpuid macros, not the __get_cpuid functions: a sanitizing compiler may keep those out
    // of line, instrumented, and they would run before the sanitizer's runtime is up.
    unsigned max_leaf = 0, eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, max_leaf, ebx, ecx, edx);
    // Leaf 1 may be asked for only if the processor reports it; otherwise the all-false answer
    // stands.
    if (max_leaf < 1) return cpu;
    __cpuid(1, eax, ebx, ecx, edx);
    cpu.sse2 = (edx & bit_SSE2) != 0;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    unsigned leaf7_ebx = 0;
    // Without leaf 7, leaf7_ebx stays 0 and both wide sets read as absent. The call overwrites ecx
    // and edx, so the leaf 1 bits are taken out first.
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, eax, leaf7_ebx, ecx, edx);
    }
    cpu.avx2 = avx && (leaf7_ebx & bit_AVX2) != 0;
    cpu.avx512f = (leaf7_ebx & bit_AVX512F) != 0;
    // XGETBV raises an invalid-opcode fault unless the operating system has enabled XSAVE, which
    // this bit reports.
    if (osxsave) {
        // XGETBV 0 by its encoding, so that no compiler flag for XSAVE is needed.
        unsigned xcr0_lo = 0, xcr0_hi = 0;
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
        // Every bit of the mask must be set, hence the comparison rather than a nonzero test: 0x7
        // passes here but fails the 0xe6 test below.
        cpu.os_ymm = (xcr0_lo & 0x6u) == 0x6u;
        cpu.os_zmm = (xcr0_lo & 0xe6u) == 0xe6u;
    }
#endif
    return cpu;
}

KELVARA_LOADER_SAFE Isa widest_isa(const CpuFeatures& cpu) {
#if defined(KELVARA_ISA_CAP)
    constexpr int cap = KELVARA_ISA_CAP;
#else
    constexpr int cap = kIsaCount - 1;
#endif
    Isa widest = Isa::scalar;
#if defined(__x86_64__) || defined(__i386__)
    // Nested so that a wider row needs all the conditions of the narrower ones. A processor with
    // AVX2 whose system does not save the YMM state stays at sse2.
    if (cap >= 1 && cpu.sse2) {
        widest = Isa::sse2;
        if (cap >= 2 && cpu.avx2 && cpu.os_ymm) {
            widest = Isa::avx2;
#if defined(__x86_64__)
            if (cap >= 3 && cpu.avx512f && cpu.os_zmm) widest = Isa::avx512;
#endif
        }
    }
#else
    (void)cpu;
    (void)cap;
#endif
    return widest;
}

const KernelTable& kernels_for(Isa isa) {
    const int row = static_cast<int>(isa);
    // A value outside the enum, such as 7 or -1 from a cast, gets the scalar row instead of a read
    // outside kRows.
    return *kRows[row >= 0 && row < kIsaCount ? row : 0];
}

const KernelTable& active_kernels() { return kernels_for(widest_isa(read_cpu_features())); }

}  // namespace similarity
}  // namespace kelvara
