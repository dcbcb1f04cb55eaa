// WCC_onlineSOM: the unsupervised online map, one block compared by weighted cross-correlation.
#include "kelvara.h"

#include "filter.h"
#include "frame.h"
#include "trainers.h"

#include <cmath>
#include <cstddef>

namespace kelvara {
namespace training {
namespace {

using similarity::kCodeBlock;

// The code of highest similarity to the object, strictly above -1.0; ties to the lowest code,
// and a NaN similarity never wins. The sums of a block of codes are formed together, then
// compared one by one in code order.
int most_similar_code_without_filter(const Run& run, int object) {
    const CodeBlock& block = run.blocks[0];
    const int npoints = block.npoints;
    const double* target = block.data + static_cast<std::ptrdiff_t>(object) * npoints;
    const double target_norm = run.data_acors[object];
    double sums[kCodeBlock];
    double best = -1.0;
    int winner = -1;
    // first + count never passes ncodes, so the step cannot overflow
    for (int first = 0, count = 0; first < run.ncodes; first += count) {
        count = run.ncodes - first < kCodeBlock ? run.ncodes - first : kCodeBlock;
        const double* codes = block.codes + static_cast<std::ptrdiff_t>(first) * npoints;
        run.kernels->crosscorr_codes(target, codes, count, npoints, run.weights, run.width, sums);
        for (int c = 0; c < count; ++c) {
            const int k = first + c;
            similarity::keep_if_better(sums[c] / (run.code_acors[k] * target_norm), k, best,
                                       winner);
        }
    }
    return winner;
}

// most_similar_code_without_filter's winner through the filter (filter.h): W x of the object,
// the fast sums of every code with their sums of squares screened, the finalists summed exactly
// and compared in code order from -1.0. An object out of the filter's range, or with too many
// finalists, goes without the filter.
int most_similar_code(const Run& run, int object, bool) {
    const CodeBlock& block = run.blocks[0];
    const int npoints = block.npoints;
    if (!(run.filter_scale >= 0.0) || run.ncodes < similarity::kFilterLeastCodes)
        return most_similar_code_without_filter(run, object);
    const double* target = block.data + static_cast<std::ptrdiff_t>(object) * npoints;
    double best = -1.0;
    const int winner = similarity::filtered_search(
        *run.kernels, target, run.data_acors[object], block.codes, run.code_acors, run.bounds,
        run.ncodes, npoints, run.weights, run.width, run.filter_scale, -1.0, best);
    if (winner != similarity::kUndecided) return winner;
    // the search without the filter reads every norm as exact
    make_norms_exact(run);
    return most_similar_code_without_filter(run, object);
}

}  // namespace

Run online_run(const similarity::KernelTable& kernels, const double* data, double* codes,
               const double* unitdist, const double* alphas, const double* radius,
               const int* width, const double* weights, double* data_acors, double* code_acors,
               double* changes, const int* nobj, const int* npoints, const int* ncodes,
               const int* niter) {
    Run run = shared_run(kernels, Schedule::online, unitdist, alphas, radius, width, weights,
                         data_acors, code_acors, nobj, ncodes, niter);
    run.blocks[0] = CodeBlock{data, codes, *npoints, changes};
    run.nblocks = 1;
    run.find_winner = most_similar_code;
    scale_filter_margin(run, 1.0);
    return run;
}

}  // namespace training
}  // namespace kelvara

extern "C" void WCC_onlineSOM(const double* data, double* codes, const double* unitdist,
                              const double* alphas, const double* radius, const int* width,
                              const double* weights, double* data_acors, double* code_acors,
                              double* changes, const int* nobj, const int* npoints,
                              const int* ncodes, const int* niter) {
    kelvara::training::train(kelvara::training::online_run(
        kelvara::similarity::active_kernels(), data, codes, unitdist, alphas, radius, width,
        weights, data_acors, code_acors, changes, nobj, npoints, ncodes, niter));
}
