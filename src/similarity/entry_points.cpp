// The exported kernel functions and the similarity entry points the host calls through .C.
#include "kelvara.h"
#include "assign.h"
#include "dispatch.h"
#include "kernel.h"

using kelvara::similarity::active_kernels;
using kelvara::similarity::corr_scalar;
using kelvara::similarity::KernelTable;

// The value-taking kernel is called once per pattern by compiled callers, so detecting the CPU
// on every call would cost as much as a short sum (CPUID traps to the hypervisor on a virtual
// machine). Where the loader supports it, the function is chosen once, at load time, by an
// indirect function: the resolver reads the CPU and returns an address, writing nothing; the
// loader keeps the address like any other relocation. Elsewhere the row is found per call.
#if defined(__GNUC__) && defined(__ELF__) && defined(__GLIBC__) && \
    (defined(__x86_64__) || defined(__i386__))
#define KELVARA_LOAD_TIME_CHOICE 1
#endif

#if defined(KELVARA_LOAD_TIME_CHOICE)

namespace {

using kelvara::similarity::AutocorrFn;
using kelvara::similarity::CrosscorrFn;
using kelvara::similarity::Isa;

// The resolvers run while the loader relocates this object: they call nothing that needs a
// relocation and read no table (whose pointers might not be relocated yet), only addresses;
// and nothing on their way is instrumented by a sanitizer, whose runtime may not be up yet.
KELVARA_LOADER_SAFE Isa load_time_isa() {
    return kelvara::similarity::widest_isa(kelvara::similarity::read_cpu_features());
}

// The row that wacdists and wccassign hand down. They are called many times a run, often for
// little work each (one call per column of a similarity matrix), so they take the row the loader
// chose rather than detecting the CPU per call.
using RowFn = const KernelTable* (*)();
const KernelTable* row_scalar() { return &kelvara::similarity::kScalarKernels; }
const KernelTable* row_sse2() { return &kelvara::similarity::kSse2Kernels; }
const KernelTable* row_avx2() { return &kelvara::similarity::kAvx2Kernels; }
const KernelTable* row_avx512() { return &kelvara::similarity::kAvx512Kernels; }

}  // namespace

// The resolvers are named by their C names in the ifunc attributes, and clang gives a static
// function a mangled name even inside extern "C": so they have external linkage, kept out of the
// shared object's symbol table by hidden visibility.
#define KELVARA_RESOLVER KELVARA_LOADER_SAFE __attribute__((visibility("hidden")))

extern "C" {

KELVARA_RESOLVER CrosscorrFn kelvara_resolve_crosscorr() {
    switch (load_time_isa()) {
        case Isa::avx512: return kelvara::similarity::avx512::crosscorr;
        case Isa::avx2: return kelvara::similarity::avx2::crosscorr;
        case Isa::sse2: return kelvara::similarity::sse2::crosscorr;
        default: return kelvara::similarity::crosscorr_scalar;
    }
}

KELVARA_RESOLVER RowFn kelvara_resolve_row() {
    switch (load_time_isa()) {
        case Isa::avx512: return row_avx512;
        case Isa::avx2: return row_avx2;
        case Isa::sse2: return row_sse2;
        default: return row_scalar;
    }
}

KELVARA_RESOLVER AutocorrFn kelvara_resolve_autocorr() {
    switch (load_time_isa()) {
        case Isa::avx512: return kelvara::similarity::avx512::autocorr;
        case Isa::avx2: return kelvara::similarity::avx2::autocorr;
        case Isa::sse2: return kelvara::similarity::sse2::autocorr;
        default: return kelvara::similarity::autocorr_scalar;
    }
}

double wcc_crosscorr(const double* x, const double* y, int npoints, const double* weights,
                     int width) __attribute__((ifunc("kelvara_resolve_crosscorr")));
double wcc_autocorr(const double* x, int npoints, const double* weights, int width)
    __attribute__((ifunc("kelvara_resolve_autocorr")));
__attribute__((visibility("hidden"))) const KernelTable* kelvara_loaded_row()
    __attribute__((ifunc("kelvara_resolve_row")));

}  // extern "C"

namespace {
const KernelTable& loaded_kernels() { return *kelvara_loaded_row(); }
}  // namespace

#else

extern "C" {

double wcc_crosscorr(const double* x, const double* y, int npoints, const double* weights,
                     int width) {
    return active_kernels().crosscorr(x, y, npoints, weights, width);
}

double wcc_autocorr(const double* x, int npoints, const double* weights, int width) {
    return active_kernels().autocorr(x, npoints, weights, width);
}

}  // extern "C"

namespace {
const KernelTable& loaded_kernels() { return active_kernels(); }
}  // namespace

#endif

extern "C" {

// A single chain: no faster order exists, so the reference serves.
double wcc_corr(const double* x, const double* y, int npoints) {
    return corr_scalar(x, y, npoints);
}

// result[0] = S(x, y), the raw weighted cross-correlation sum (not divided by the norms).
void wccdist(const double* x, const double* y, const int* npoints, const double* weights,
             const int* width, double* result) {
    result[0] = wcc_crosscorr(x, y, *npoints, weights, *width);
}

void wacdist(const double* x, const int* npoints, const double* weights, const int* width,
             double* result) {
    result[0] = wcc_autocorr(x, *npoints, weights, *width);
}

// results[i] = A(pattern i) for the n patterns of length npoints stored one after another.
void wacdists(const double* patterns, const int* n, const int* npoints, const double* weights,
              const int* width, double* results) {
    kelvara::similarity::norms_of(loaded_kernels(), patterns, *n, *npoints, weights, *width,
                                  results);
}

void wccassign(const double* data, const double* data_acors, const double* codes,
               const double* code_acors, const int* width, const double* weights, int* winners,
               double* best_wcc, const int* nobj, const int* npoints, const int* ncodes) {
    kelvara::similarity::assign_to_codes(loaded_kernels(), data, data_acors, codes, code_acors,
                                         *width, weights, winners, best_wcc, *nobj, *npoints,
                                         *ncodes);
}

}  // extern "C"
