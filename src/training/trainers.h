// The trainers on an explicit kernel row: the entry points pass the row of the CPU they run on;
// tests and benchmarks pass each row in turn. Arguments as the entry points of the same names.
#ifndef KELVARA_TRAINING_TRAINERS_H
#define KELVARA_TRAINING_TRAINERS_H

#include "dispatch.h"
#include "frame.h"

namespace kelvara {
namespace training {

void online_som(const similarity::KernelTable& kernels, const double* data, double* codes,
                const double* unitdist, const double* alphas, const double* radius,
                const int* width, const double* weights, double* data_acors, double* code_acors,
                double* changes, const int* nobj, const int* npoints, const int* ncodes,
                const int* niter);

// online_som with the winner search's filter margin times margin_scale: 1.0 is online_som, a
// negative scale leaves the filter out; tests shrink it to show that the margin is needed.
void online_som_with_margin(const similarity::KernelTable& kernels, double margin_scale,
                            const double* data, double* codes, const double* unitdist,
                            const double* alphas, const double* radius, const int* width,
                            const double* weights, double* data_acors, double* code_acors,
                            double* changes, const int* nobj, const int* npoints,
                            const int* ncodes, const int* niter,
                            const StepChecks* checks = nullptr);

// The Y distance of an XY-fused map: WCCXYF_Eucl's or WCCXYF_Tani's.
enum class YDistance { euclidean, mismatch };

// xyfused_som with the winner search's filter margin times margin_scale, as
// online_som_with_margin.
void xyfused_som_with_margin(const similarity::KernelTable& kernels, double margin_scale,
                             YDistance ydistance, const double* xdata, const double* ydata,
                             double* xcodes, double* ycodes, const double* unitdist,
                             const double* alphas, const double* radius, const double* xweight,
                             const int* width, const double* weights, double* data_acors,
                             double* code_acors, double* changes, double* xdists,
                             double* ydists, const int* nobj, const int* npx, const int* npy,
                             const int* ncodes, const int* niter,
                             const StepChecks* checks = nullptr);

void xyfused_som(const similarity::KernelTable& kernels, YDistance ydistance,
                 const double* xdata, const double* ydata, double* xcodes, double* ycodes,
                 const double* unitdist, const double* alphas, const double* radius,
                 const double* xweight, const int* width, const double* weights,
                 double* data_acors, double* code_acors, double* changes, double* xdists,
                 double* ydists, const int* nobj, const int* npx, const int* npy,
                 const int* ncodes, const int* niter);

}  // namespace training
}  // namespace kelvara

#endif
