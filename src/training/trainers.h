// The trainers' runs on an explicit kernel row: the entry points pass the row of the CPU they run
// on; tests and benchmarks pass each row in turn. Arguments as the entry points that read them.
#ifndef KELVARA_TRAINING_TRAINERS_H
#define KELVARA_TRAINING_TRAINERS_H

#include "dispatch.h"
#include "frame.h"

namespace kelvara {
namespace training {

// The run of WCC_onlineSOM, every scalar read once from the entry point's 14 pointers, with the
// filter at its proven margin: the entry point trains it as it is; tests and benchmarks may
// change its margin (scale_filter_margin) or add checks before they train it.
Run online_run(const similarity::KernelTable& kernels, const double* data, double* codes,
               const double* unitdist, const double* alphas, const double* radius,
               const int* width, const double* weights, double* data_acors, double* code_acors,
               double* changes, const int* nobj, const int* npoints, const int* ncodes,
               const int* niter);

// The Y distance of an XY-fused map: WCCXYF_Eucl's or WCCXYF_Tani's.
enum class YDistance { euclidean, mismatch };

// The run of WCCXYF_Eucl or WCCXYF_Tani (ydistance) from their 20 pointers, as online_run.
Run xyfused_run(const similarity::KernelTable& kernels, YDistance ydistance, const double* xdata,
                const double* ydata, double* xcodes, double* ycodes, const double* unitdist,
                const double* alphas, const double* radius, const double* xweight,
                const int* width, const double* weights, double* data_acors, double* code_acors,
                double* changes, double* xdists, double* ydists, const int* nobj, const int* npx,
                const int* npy, const int* ncodes, const int* niter);

}  // namespace training
}  // namespace kelvara

#endif
