// WCC_onlineSOM: the unsupervised online map, one block compared by weighted cross-correlation.
#include "kelvara.h"

#include "frame.h"
#include "trainers.h"

#include <cstddef>

namespace kelvara {
namespace training {
namespace {

using similarity::kCodeBlock;

// The code of highest similarity to the object, strictly above -1.0; ties to the lowest code,
// and a NaN similarity never wins. The sums of a block of codes are formed together, then
// compared one by one in code order.
int most_similar_code(const Run& run, int object) {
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
            const double s = sums[c] / (run.code_acors[k] * target_norm);
            if (s > best) {
                best = s;
                winner = k;
            }
        }
    }
    return winner;
}

}  // namespace

void online_som(const similarity::KernelTable& kernels, const double* data, double* codes,
                const double* unitdist, const double* alphas, const double* radius,
                const int* width, const double* weights, double* data_acors, double* code_acors,
                double* changes, const int* nobj, const int* npoints, const int* ncodes,
                const int* niter) {
    Run run = shared_run(kernels, Schedule::online, unitdist, alphas, radius, width, weights,
                         data_acors, code_acors, nobj, ncodes, niter);
    run.blocks[0] = CodeBlock{data, codes, *npoints, changes};
    run.nblocks = 1;
    run.find_winner = most_similar_code;
    run.fused = nullptr;
    train(run);
}

}  // namespace training
}  // namespace kelvara

extern "C" void WCC_onlineSOM(const double* data, double* codes, const double* unitdist,
                              const double* alphas, const double* radius, const int* width,
                              const double* weights, double* data_acors, double* code_acors,
                              double* changes, const int* nobj, const int* npoints,
                              const int* ncodes, const int* niter) {
    kelvara::training::online_som(kelvara::similarity::active_kernels(), data, codes, unitdist,
                                  alphas, radius, width, weights, data_acors, code_acors, changes,
                                  nobj, npoints, ncodes, niter);
}
