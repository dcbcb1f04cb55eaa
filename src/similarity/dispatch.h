// The kernel variants, one row per instruction set, and the choice of the widest one the CPU runs.
#ifndef KELVARA_SIMILARITY_DISPATCH_H
#define KELVARA_SIMILARITY_DISPATCH_H

#include "kernel.h"  // and its guard against -ffast-math

namespace kelvara {
namespace similarity {

// In order of width; a row may be chosen only when every row before it could be.
enum class Isa : int { scalar = 0, sse2 = 1, avx2 = 2, avx512 = 3 };
constexpr int kIsaCount = 4;

using CrosscorrFn = double (*)(const double* x, const double* y, int npoints,
                               const double* weights, int width);
using AutocorrFn = double (*)(const double* x, int npoints, const double* weights, int width);
using CrosscorrCodesFn = void (*)(const double* x, const double* codes, int ncodes, int npoints,
                                  const double* weights, int width, double* sums);
using MoveCodeFn = void (*)(double* code, const double* object, int npoints, double rate);
using CorrObjectsCodesFn = void (*)(const double* data, int nobjects, const double* codes,
                                    int ncodes, int npoints, double* sums);
using CrosscorrObjectsFn = void (*)(const double* code, const double* data, int nobjects,
                                    int npoints, const double* weights, int width, double* sums);
using AutocorrManyFn = void (*)(const double* const* patterns, int count, int npoints,
                                const double* weights, int width, double* results);
using BandedProductFn = double (*)(const double* x, int npoints, const double* weights, int width,
                                   double* product);
using FastDotsFn = void (*)(const double* objects, int nobjects, const double* codes, int ncodes,
                            int npoints, double* sums, double* squares);

// The batch sizes of fast_dots: at most kObjectBatch objects against at most kCodeBatch codes
// per call, the sums of object o at sums[o * kCodeBatch ...].
constexpr int kObjectBatch = 32;
constexpr int kCodeBatch = 64;

// corr_objects_codes takes up to kTiledObjects objects against up to kCodeBatch codes, its sums
// laid out as fast_dots lays them. Each slice of codes it transposes into a tile serves every
// object of the call, and reading the codes for a tile costs about as much as the sums it serves
// for 32 objects; with the slices outermost only a slice of each object is read between tiles,
// so 108 objects (nine groups of twelve) keep that read small and the tiles a small share.
constexpr int kTiledObjects = 108;

// Codes whose sums a caller forms with one crosscorr_codes call before it compares them: the
// assignment and the trainers' winner searches, each with a stack buffer of this size.
constexpr int kCodeBlock = 64;

// Every function of a row gives results bit-identical to the scalar row, for every input; but
// banded_product and fast_dots, which serve the filter of the winner searches (filter.h), add in
// an order of the row's own and promise only the error bounds stated with them.
struct KernelTable {
    Isa isa;
    const char* name;
    // S(x, y), as crosscorr_scalar.
    CrosscorrFn crosscorr;
    // A(x), as autocorr_scalar.
    AutocorrFn autocorr;
    // sums[c] = S(x, code c) for the ncodes patterns stored one after another at codes; the
    // codes are worked on together so that even width 1 runs several independent chains.
    CrosscorrCodesFn crosscorr_codes;
    // code[m] = rate * (object[m] - code[m]) + code[m], element by element, never fused.
    MoveCodeFn move_code;
    // sums[o * kCodeBatch + c] = S(object o, code c) at width 1 (the lag-0 sum alone), for
    // nobjects <= kTiledObjects patterns at data and ncodes <= kCodeBatch at codes. Entries
    // c >= ncodes of a row may be overwritten.
    CorrObjectsCodesFn corr_objects_codes;
    // sums[o] = S(object o, code) for the nobjects patterns stored one after another at data:
    // crosscorr_codes with the roles turned, for few codes against many objects.
    CrosscorrObjectsFn crosscorr_objects;
    // results[i] = A(patterns[i]) for count patterns anywhere, as autocorr_scalar: at width 1
    // their sums run as interleaved chains, each in the reference's order.
    AutocorrManyFn autocorr_many;
    // product = W x, W the band matrix of crosscorr_scalar, for npoints >= 1: product[i] = x[i]
    // plus, for each lag k < min(width, npoints), weights[k] * (x[i - k] + x[i + k]) (a term
    // outside the pattern left out), added in any order; returns the sum of the x[i]^2, in any
    // order. Each product[i] is within gamma(width + 1) * (|W| |x|)[i] of the exact value.
    BandedProductFn banded_product;
    // sums[o * kCodeBatch + c] = sum of object o's [i] * code c's [i] for nobjects <=
    // kObjectBatch patterns at objects and ncodes <= kCodeBatch at codes, and with squares not
    // null squares[c] = sum of code c's [i]^2: dot products added in any order, each within
    // gamma(npoints) * (sum of the absolute values of its products) of the exact value.
    FastDotsFn fast_dots;
    // Patterns per block of crosscorr_codes (and of crosscorr_objects), and lanes per vector. A
    // last block of at most lanes / 2 codes goes one code at a time, lanes across lags; such
    // codes are better met by crosscorr_objects. The scalar row has 1 and 1.
    int block_patterns;
    int lanes;
};

// What the processor offers and the operating system saves on a context switch.
struct CpuFeatures {
    bool sse2;
    bool avx2;       // AVX and AVX2
    bool avx512f;
    bool os_ymm;     // XCR0: SSE and AVX state
    bool os_zmm;     // XCR0: opmask and both halves of the upper ZMM state
};

// Code that may run while the loader relocates the library (the load-time choice of the exported
// kernel), before a sanitizer's runtime is set up: left uninstrumented.
#if defined(__GNUC__)
#define KELVARA_LOADER_SAFE __attribute__((no_sanitize("address", "undefined")))
#else
#define KELVARA_LOADER_SAFE
#endif

// CPUID and XGETBV; reads the processor, writes nothing. All false off x86.
KELVARA_LOADER_SAFE CpuFeatures read_cpu_features();

// The widest row that cpu can run (and that this build offers: KELVARA_ISA_CAP, a test-only
// compile-time define, lowers the ceiling).
KELVARA_LOADER_SAFE Isa widest_isa(const CpuFeatures& cpu);

// The row of one instruction set. Rows the build lacks (off x86) are the scalar row.
const KernelTable& kernels_for(Isa isa);

// The row for this processor. Detects on every call: meant for entry points that then pass the
// row down to all the work of that call.
const KernelTable& active_kernels();

// The scalar row's own multi-code and update functions: the reference loops, one code at a time.
void crosscorr_codes_scalar(const double* x, const double* codes, int ncodes, int npoints,
                            const double* weights, int width, double* sums);
void move_code_scalar(double* code, const double* object, int npoints, double rate);
void corr_objects_codes_scalar(const double* data, int nobjects, const double* codes, int ncodes,
                               int npoints, double* sums);
void crosscorr_objects_scalar(const double* code, const double* data, int nobjects, int npoints,
                              const double* weights, int width, double* sums);
void autocorr_many_scalar(const double* const* patterns, int count, int npoints,
                          const double* weights, int width, double* results);
double banded_product_scalar(const double* x, int npoints, const double* weights, int width,
                             double* product);
void fast_dots_scalar(const double* objects, int nobjects, const double* codes, int ncodes,
                      int npoints, double* sums, double* squares);

// The rows, defined next to their code.
extern const KernelTable kScalarKernels;
extern const KernelTable kSse2Kernels;
extern const KernelTable kAvx2Kernels;
extern const KernelTable kAvx512Kernels;

// The two functions of each wider row that the load-time choice of the exported kernel names
// (entry_points.cpp); the rest of a row is reached through its table alone.
#define KELVARA_DECLARE_KERNEL_ROW(ns)                                                            \
    namespace ns {                                                                                \
    double crosscorr(const double* x, const double* y, int npoints, const double* weights,        \
                     int width);                                                                  \
    double autocorr(const double* x, int npoints, const double* weights, int width);              \
    }
KELVARA_DECLARE_KERNEL_ROW(sse2)
KELVARA_DECLARE_KERNEL_ROW(avx2)
KELVARA_DECLARE_KERNEL_ROW(avx512)
#undef KELVARA_DECLARE_KERNEL_ROW

}  // namespace similarity
}  // namespace kelvara

#endif
