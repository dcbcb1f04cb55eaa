// WCCXYF_Eucl and WCCXYF_Tani: supervised XY-fused maps, differing only in the Y distance.
#include "kelvara.h"

#include "filter.h"
#include "frame.h"
#include "trainers.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace kelvara {
namespace training {
namespace {

using similarity::kCodeBatch;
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

// A running largest distance: while it is NaN, the next value takes its place; after that, a
// value replaces it only when greater. So it ends as the largest value that is not NaN, in
// whatever order the values come, or NaN when every value is.
void keep_largest(double value, double& largest) {
    if (value > largest || std::isnan(largest)) largest = value;
}

// The fused distance of a code of similarity s and Y distance ydist, in the search's order of
// operations: the scaled X distance (1 - s) / xscale times xweight, plus (1 - xweight) times the
// scaled Y distance.
double fused_distance(double xweight, double s, double ydist, double xscale, double yscale) {
    return ((1.0 - s) / xscale) * xweight + (1.0 - xweight) * (ydist / yscale);
}

// The code of smallest fused distance: X distances 1 - similarity and Y distances, each divided
// by its largest value over the codes (NaN passed over), then xweight * X + (1 - xweight) * Y.
// The first strictly smallest below the largest finite double wins; NaN never does. The scaled
// distances stay in the caller's xdists and ydists. The X sums of a block of codes are formed
// together, then everything else goes code by code.
int nearest_fused_code_without_filter(const Run& run, int object) {
    const FusedSearch& fused = run.fused;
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
            keep_largest(xdist, xlargest);
            keep_largest(ydist, ylargest);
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
        // (fused_distance forms the same value from the similarity)
        if (distance < best) {
            best = distance;
            winner = k;
        }
    }
    return winner;
}

// nearest_fused_code_without_filter's winner through the filter (filter.h). Its similarities lie
// in [g_low - margin, g_high + margin], with one margin for all codes (that of the largest
// ratio), g_low = g_high the fast similarity g of a code whose norm is exact and the ends over
// its norm's interval for a stale one (norm_bounds.h); every step after them is a rounded
// operation that keeps order, so bounds go through unchanged:
//  1. g_low of every code in range goes to xdists (NaN out of range), g_high to highs, its exact
//     Y distance to ydists, and the largest Y distance is kept;
//  2. the largest X distance is 1 - the smallest similarity: only codes whose g_low - margin is
//     at most the smallest g_high + margin can have it, so those (and those out of range) are
//     summed exactly;
//  3. with both scales known, the fused distance falls as s grows when xweight >= 0 and rises
//     when xweight < 0, so its bounds are the fused distances of the similarity's two bounds;
//  4. a code can win only if its lower bound is at most the smallest upper bound and below the
//     start value DBL_MAX: those codes (and those out of range) get their exact fused distance,
//     compared in code order with the strict test, as without the filter.
// A code summed exactly gets its exact norm first. The arrays hold fast values after such a
// step; so the run's last step, whose distances are outputs, and a step that finds no winner
// (the run fails with its arrays as they are) go without the filter, as do an object out of
// range and a weight that is not finite. The search cannot be the filter's filtered_search
// of one object: its screening needs every code's bounds at once, for the scales of step 2,
// before any code can be ruled out.
int nearest_fused_code(const Run& run, int object, bool last_step) {
    const FusedSearch& fused = run.fused;
    const CodeBlock& xblock = run.blocks[0];
    const CodeBlock& yblock = run.blocks[1];
    const int npx = xblock.npoints;
    auto without_filter = [&] {
        make_norms_exact(run);
        return nearest_fused_code_without_filter(run, object);
    };
    if (last_step || !(run.filter_scale >= 0.0) || run.ncodes < similarity::kFilterLeastCodes ||
        !std::isfinite(fused.xweight))
        return without_filter();
    const double* xtarget = xblock.data + static_cast<std::ptrdiff_t>(object) * npx;
    const double* ytarget = yblock.data + static_cast<std::ptrdiff_t>(object) * yblock.npoints;
    const double target_norm = run.data_acors[object];
    double product[similarity::kFilterPoints];
    const double object_squares =
        run.kernels->banded_product(xtarget, npx, run.weights, run.width, product);
    const double ratio = similarity::norm_ratio(object_squares, target_norm);
    if (!(ratio < HUGE_VAL)) return without_filter();
    similarity::NormBounds* bounds = run.bounds;
    if (bounds != nullptr) bounds->object_squares = object_squares;
    // with bounds (at most kBoundedCodes codes) the highs of stale codes, else xdists itself
    double stale_highs[similarity::kBoundedCodes];
    double* highs = bounds != nullptr ? stale_highs : fused.xdists;

    double batch_sums[kCodeBatch];
    double batch_squares[kCodeBatch];
    double largest_ratio = 0.0;
    double ylargest = NAN;
    // first + count never passes ncodes, so the step cannot overflow
    for (int first = 0, count = 0; first < run.ncodes; first += count) {
        count = run.ncodes - first < kCodeBatch ? run.ncodes - first : kCodeBatch;
        const double* xcodes = xblock.codes + static_cast<std::ptrdiff_t>(first) * npx;
        double* sums = bounds != nullptr ? bounds->dots + first : batch_sums;
        double* squares = bounds != nullptr ? bounds->squares + first : batch_squares;
        run.kernels->fast_dots(product, 1, xcodes, count, npx, sums, squares);
        for (int c = 0; c < count; ++c) {
            const int k = first + c;
            double least = run.code_acors[k];
            double most = least;
            const bool stale = bounds != nullptr && bounds->stale[k];
            bool in_range = !stale || similarity::norm_interval(*bounds, k, squares[c], least, most);
            const double code_ratio =
                in_range ? similarity::norm_ratio(squares[c], least) : HUGE_VAL;
            const double divisor_low = least * target_norm;
            const double divisor_high = most * target_norm;
            in_range = code_ratio < HUGE_VAL && similarity::divisor_in_range(divisor_low) &&
                       similarity::divisor_in_range(divisor_high);
            const double g_low = sums[c] / divisor_low;
            const double g_high = sums[c] / divisor_high;
            fused.xdists[k] = in_range ? (g_low < g_high ? g_low : g_high) : NAN;
            highs[k] = in_range ? (g_low < g_high ? g_high : g_low) : NAN;
            if (in_range && code_ratio > largest_ratio) largest_ratio = code_ratio;
            const double* ycode = yblock.codes + static_cast<std::ptrdiff_t>(k) * yblock.npoints;
            fused.ydists[k] = fused.ydistance(ytarget, ycode, yblock.npoints);
            keep_largest(fused.ydists[k], ylargest);
        }
    }
    if (bounds != nullptr) bounds->step_sums = true;
    const double margin = similarity::margin_of(run.filter_scale * ratio, largest_ratio);
    auto exact_similarity = [&](int k) {
        const double* xcode = xblock.codes + static_cast<std::ptrdiff_t>(k) * npx;
        if (bounds != nullptr && bounds->stale[k]) {
            run.code_acors[k] = run.kernels->autocorr(xcode, npx, run.weights, run.width);
            similarity::mark_exact(*bounds, k);
        }
        return run.kernels->crosscorr(xtarget, xcode, npx, run.weights, run.width) /
               (run.code_acors[k] * target_norm);
    };

    double ceiling = HUGE_VAL;
    for (int k = 0; k < run.ncodes; ++k)
        if (highs[k] + margin < ceiling) ceiling = highs[k] + margin;
    double xlargest = NAN;
    for (int k = 0; k < run.ncodes; ++k) {
        const double g = fused.xdists[k];
        if (std::isnan(g) || g - margin <= ceiling) keep_largest(1.0 - exact_similarity(k), xlargest);
    }
    const double xscale = scale_factor(xlargest);
    const double yscale = scale_factor(ylargest);

    const bool falling = fused.xweight >= 0.0;
    auto lower = [&](int k) {
        return fused_distance(fused.xweight,
                              falling ? highs[k] + margin : fused.xdists[k] - margin,
                              fused.ydists[k], xscale, yscale);
    };
    auto upper = [&](int k) {
        return fused_distance(fused.xweight,
                              falling ? fused.xdists[k] - margin : highs[k] + margin,
                              fused.ydists[k], xscale, yscale);
    };
    double fused_ceiling = HUGE_VAL;
    for (int k = 0; k < run.ncodes; ++k)
        if (upper(k) < fused_ceiling) fused_ceiling = upper(k);
    double best = DBL_MAX;
    int winner = -1;
    for (int k = 0; k < run.ncodes; ++k) {
        if (!std::isnan(fused.xdists[k])) {
            const double low = lower(k);
            if (!(low <= fused_ceiling && low < DBL_MAX)) continue;
        }
        const double distance = fused_distance(fused.xweight, exact_similarity(k),
                                               fused.ydists[k], xscale, yscale);
        if (distance < best) {
            best = distance;
            winner = k;
        }
    }
    return winner >= 0 ? winner : without_filter();
}

}  // namespace

Run xyfused_run(const similarity::KernelTable& kernels, YDistance ydistance, const double* xdata,
                const double* ydata, double* xcodes, double* ycodes, const double* unitdist,
                const double* alphas, const double* radius, const double* xweight,
                const int* width, const double* weights, double* data_acors, double* code_acors,
                double* changes, double* xdists, double* ydists, const int* nobj, const int* npx,
                const int* npy, const int* ncodes, const int* niter) {
    Run run = shared_run(kernels, Schedule::power, unitdist, alphas, radius, width, weights,
                         data_acors, code_acors, nobj, ncodes, niter);
    run.blocks[0] = CodeBlock{xdata, xcodes, *npx, changes};
    run.blocks[1] = CodeBlock{ydata, ycodes, *npy, changes + (run.niter > 0 ? run.niter : 0)};
    run.nblocks = 2;
    run.find_winner = nearest_fused_code;
    run.fused = FusedSearch{
        xdists, ydists, *xweight,
        ydistance == YDistance::euclidean ? euclidean_distance : mismatch_distance};
    scale_filter_margin(run, 1.0);
    return run;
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
    kelvara::training::train(kelvara::training::xyfused_run(
        kelvara::similarity::active_kernels(), kelvara::training::YDistance::euclidean, xdata, ydata,
        xcodes, ycodes, unitdist, alphas, radius, xweight, width, weights, data_acors, code_acors,
        changes, xdists, ydists, nobj, npx, npy, ncodes, niter));
}

void WCCXYF_Tani(const double* xdata, const double* ydata, double* xcodes, double* ycodes,
                 const double* unitdist, const double* alphas, const double* radius,
                 const double* xweight, const int* width, const double* weights,
                 double* data_acors, double* code_acors, double* changes, double* xdists,
                 double* ydists, const int* nobj, const int* npx, const int* npy,
                 const int* ncodes, const int* niter) {
    kelvara::training::train(kelvara::training::xyfused_run(
        kelvara::similarity::active_kernels(), kelvara::training::YDistance::mismatch, xdata, ydata,
        xcodes, ycodes, unitdist, alphas, radius, xweight, width, weights, data_acors, code_acors,
        changes, xdists, ydists, nobj, npx, npy, ncodes, niter));
}

}  // extern "C"
