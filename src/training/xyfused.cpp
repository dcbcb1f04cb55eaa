// WCCXYF_Eucl and WCCXYF_Tani: supervised XY-fused maps, differing only in the Y distance.
#include "kelvara.h"

#include "frame.h"
#include "trainers.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace kelvara {
namespace training {
namespace {

using similarity::kCodeBlock;

// Euclidean distance, the squares summed in ascending order from 0.0.
double euclidean_distance(const double* y, const double* v, int npoints) {
    double sum = 0.0;
    for (std::ptrdiff_t m = 0; m < npoints; ++m) {
        const double diff = y[m] - v[m];
        sum = sum + diff * diff;
    }
    return std::sqrt(sum);
}

// Share of positions 1 ... npoints - 1 on opposite sides of 0.5 (0.5 itself is not above), over
// npoints. Position 0 is never compared; a NaN on either side never counts; npoints = 0 gives
// 0 / 0 = NaN, so that no code can win.
double mismatch_distance(const double* y, const double* v, int npoints) {
    int count = 0;
    for (std::ptrdiff_t m = 1; m < npoints; ++m)
        if ((y[m] > 0.5 && v[m] <= 0.5) || (y[m] <= 0.5 && v[m] > 0.5)) ++count;
    return static_cast<double>(count) / static_cast<double>(npoints);
}

// A largest distance below 1e-5, or none that is not NaN, scales by 1.0.
double scale_factor(double largest) { return largest < 1e-5 || std::isnan(largest) ? 1.0 : largest; }

// The code of smallest fused distance: X distances 1 - similarity and Y distances, each divided
// by its largest value over the codes (NaN passed over), then xweight * X + (1 - xweight) * Y.
// The first strictly smallest below the largest finite double wins; NaN never does. The scaled
// distances stay in the caller's xdists and ydists. The X sums of a block of codes are formed
// together, then everything else goes code by code.
int nearest_fused_code(const Run& run, int object) {
    const FusedSearch& fused = *run.fused;
    const CodeBlock& xblock = run.blocks[0];
    const CodeBlock& yblock = run.blocks[1];
    const double* xtarget = xblock.data + static_cast<std::ptrdiff_t>(object) * xblock.npoints;
    const double* ytarget = yblock.data + static_cast<std::ptrdiff_t>(object) * yblock.npoints;
    const double target_norm = run.data_acors[object];

    double sums[kCodeBlock];
    double xlargest = NAN;
    double ylargest = NAN;
    // first + count never passes ncodes, so the step cannot overflow
    for (int first = 0, count = 0; first < run.ncodes; first += count) {
        count = run.ncodes - first < kCodeBlock ? run.ncodes - first : kCodeBlock;
        run.kernels->crosscorr_codes(
            xtarget, xblock.codes + static_cast<std::ptrdiff_t>(first) * xblock.npoints, count,
            xblock.npoints, run.weights, run.width, sums);
        for (int c = 0; c < count; ++c) {
            const int k = first + c;
            const double* ycode = yblock.codes + static_cast<std::ptrdiff_t>(k) * yblock.npoints;
            const double xdist = 1.0 - sums[c] / (run.code_acors[k] * target_norm);
            const double ydist = fused.ydistance(ytarget, ycode, yblock.npoints);
            fused.xdists[k] = xdist;
            fused.ydists[k] = ydist;
            // NaN so far: the first value that is not NaN takes its place.
            if (xdist > xlargest || std::isnan(xlargest)) xlargest = xdist;
            if (ydist > ylargest || std::isnan(ylargest)) ylargest = ydist;
        }
    }
    const double xscale = scale_factor(xlargest);
    const double yscale = scale_factor(ylargest);

    double best = DBL_MAX;
    int winner = -1;
    for (int k = 0; k < run.ncodes; ++k) {
        const double xdist = fused.xdists[k] / xscale;
        const double ydist = fused.ydists[k] / yscale;
        fused.xdists[k] = xdist;
        fused.ydists[k] = ydist;
        const double distance = xdist * fused.xweight + (1.0 - fused.xweight) * ydist;
        if (distance < best) {
            best = distance;
            winner = k;
        }
    }
    return winner;
}

}  // namespace

void xyfused_som(const similarity::KernelTable& kernels, YDistance ydistance,
                 const double* xdata, const double* ydata, double* xcodes, double* ycodes,
                 const double* unitdist, const double* alphas, const double* radius,
                 const double* xweight, const int* width, const double* weights,
                 double* data_acors, double* code_acors, double* changes, double* xdists,
                 double* ydists, const int* nobj, const int* npx, const int* npy,
                 const int* ncodes, const int* niter) {
    const FusedSearch fused = {
        xdists, ydists, *xweight,
        ydistance == YDistance::euclidean ? euclidean_distance : mismatch_distance};
    Run run = shared_run(kernels, Schedule::power, unitdist, alphas, radius, width, weights,
                         data_acors, code_acors, nobj, ncodes, niter);
    run.blocks[0] = CodeBlock{xdata, xcodes, *npx, changes};
    run.blocks[1] = CodeBlock{ydata, ycodes, *npy, changes + (run.niter > 0 ? run.niter : 0)};
    run.nblocks = 2;
    run.find_winner = nearest_fused_code;
    run.fused = &fused;
    train(run);
}

}  // namespace training
}  // namespace kelvara

extern "C" {

void WCCXYF_Eucl(const double* xdata, const double* ydata, double* xcodes, double* ycodes,
                 const double* unitdist, const double* alphas, const double* radius,
                 const double* xweight, const int* width, const double* weights,
                 double* data_acors, double* code_acors, double* changes, double* xdists,
                 double* ydists, const int* nobj, const int* npx, const int* npy,
                 const int* ncodes, const int* niter) {
    kelvara::training::xyfused_som(kelvara::similarity::active_kernels(),
                                   kelvara::training::YDistance::euclidean, xdata, ydata, xcodes,
                                   ycodes, unitdist, alphas, radius, xweight, width, weights,
                                   data_acors, code_acors, changes, xdists, ydists, nobj, npx, npy,
                                   ncodes, niter);
}

void WCCXYF_Tani(const double* xdata, const double* ydata, double* xcodes, double* ycodes,
                 const double* unitdist, const double* alphas, const double* radius,
                 const double* xweight, const int* width, const double* weights,
                 double* data_acors, double* code_acors, double* changes, double* xdists,
                 double* ydists, const int* nobj, const int* npx, const int* npy,
                 const int* ncodes, const int* niter) {
    kelvara::training::xyfused_som(kelvara::similarity::active_kernels(),
                                   kelvara::training::YDistance::mismatch, xdata, ydata, xcodes,
                                   ycodes, unitdist, alphas, radius, xweight, width, weights,
                                   data_acors, code_acors, changes, xdists, ydists, nobj, npx, npy,
                                   ncodes, niter);
}

}  // extern "C"
