// WCC_onlineSOM: the unsupervised online map, one block compared by weighted cross-correlation.
#include "kelvara.h"

#include "frame.h"
#include "kernel.h"

#include <cstddef>

namespace kelvara {
namespace training {
namespace {

// The code of highest similarity to the object, strictly above -1.0; ties to the lowest code,
// and a NaN similarity never wins.
int most_similar_code(const Run& run, int object) {
    const CodeBlock& block = run.blocks[0];
    const int npoints = block.npoints;
    const double* target = block.data + static_cast<std::ptrdiff_t>(object) * npoints;
    const double target_norm = run.data_acors[object];
    double best = -1.0;
    int winner = -1;
    for (int k = 0; k < run.ncodes; ++k) {
        const double* code = block.codes + static_cast<std::ptrdiff_t>(k) * npoints;
        const double s = similarity::crosscorr_scalar(target, code, npoints, run.weights, run.width) /
                         (run.code_acors[k] * target_norm);
        if (s > best) {
            best = s;
            winner = k;
        }
    }
    return winner;
}

}  // namespace
}  // namespace training
}  // namespace kelvara

extern "C" void WCC_onlineSOM(const double* data, double* codes, const double* unitdist,
                              const double* alphas, const double* radius, const int* width,
                              const double* weights, double* data_acors, double* code_acors,
                              double* changes, const int* nobj, const int* npoints,
                              const int* ncodes, const int* niter) {
    using namespace kelvara::training;
    Run run = {};
    run.blocks[0] = CodeBlock{data, codes, *npoints, changes};
    run.nblocks = 1;
    run.nobj = *nobj;
    run.ncodes = *ncodes;
    run.niter = *niter;
    run.unitdist = unitdist;
    run.alpha_first = alphas[0];
    run.alpha_last = alphas[1];
    run.radius = *radius;
    run.schedule = Schedule::online;
    run.weights = weights;
    run.width = *width;
    run.data_acors = data_acors;
    run.code_acors = code_acors;
    run.find_winner = most_similar_code;
    run.fused = nullptr;
    train(run);
}
