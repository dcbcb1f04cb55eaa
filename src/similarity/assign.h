// The similarity entry points' work, on an explicit kernel row (the entry points pass the row of
// the CPU they run on; tests pass each row in turn).
#ifndef KELVARA_SIMILARITY_ASSIGN_H
#define KELVARA_SIMILARITY_ASSIGN_H

#include "dispatch.h"

#include <cstdint>

namespace kelvara {
namespace similarity {

// Objects whose best codes are sought together (a few stack buffers of this size): a multiple
// of every row's block of crosscorr_objects, so that only the last batch has a partial block.
constexpr int kObjectBlock = 64;

// results[i] = A(pattern i) for the count patterns of length npoints stored one after another.
void norms_of(const KernelTable& kernels, const double* patterns, int count, int npoints,
              const double* weights, int width, double* results);

// Each object goes to the 1-based number of the code of highest similarity strictly above 0.0,
// ties to the lowest number, NaN never winning; no such code: winner 0, similarity 0.0. The
// similarity is S(object, code) / (code_acors[j] * data_acors[i]), compared in code order.
void assign_to_codes(const KernelTable& kernels, const double* data, const double* data_acors,
                     const double* codes, const double* code_acors, int width,
                     const double* weights, int* winners, double* best_wcc, int nobj,
                     int npoints, int ncodes);

// assign_to_codes by brute force: every similarity summed exactly.
void assign_without_filter(const KernelTable& kernels, const double* data,
                           const double* data_acors, const double* codes,
                           const double* code_acors, int width, const double* weights,
                           int* winners, double* best_wcc, int nobj, int npoints, int ncodes);

// assign_to_codes with the filter's margin times margin_scale: 1.0 is assign_to_codes; tests
// shrink it to show that the margin is needed. With exact_sums not null, it receives the number
// of similarities summed exactly (the rest were ruled out by their fast sums).
void assign_with_margin(const KernelTable& kernels, const double* data, const double* data_acors,
                        const double* codes, const double* code_acors, int width,
                        const double* weights, int* winners, double* best_wcc, int nobj,
                        int npoints, int ncodes, double margin_scale, std::int64_t* exact_sums);

}  // namespace similarity
}  // namespace kelvara

#endif
