// The training run frame: set-up, passes, steps with progress, neighbourhood update, finish.
#include "frame.h"

#include "assign.h"
#include "filter.h"

#define R_NO_REMAP
#define STRICT_R_HEADERS
#include <R.h>
#include <R_ext/Random.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kelvara {
namespace training {

namespace {

const double* pattern(const double* matrix, int number, int npoints) {
    return matrix + static_cast<std::ptrdiff_t>(number) * npoints;
}

double* pattern(double* matrix, int number, int npoints) {
    return matrix + static_cast<std::ptrdiff_t>(number) * npoints;
}

// The norms of `count` patterns, a chunk of rows at a time with a look at the user's interrupt
// before each chunk; every norm is its own sum, so the chunks change no bit.
void norms_with_checks(const Run& run, const double* patterns, int count, int npoints,
                       double* results) {
    const double work = similarity_work(npoints, run.width) + kStepOverhead;
    const std::int64_t chunk = units_between_interrupt_checks(work);
    for (std::int64_t first = 0; first < count; first += chunk) {
        R_CheckUserInterrupt();
        const int rows = static_cast<int>(count - first < chunk ? count - first : chunk);
        similarity::norms_of(*run.kernels, pattern(patterns, static_cast<int>(first), npoints),
                             rows, npoints, run.weights, run.width, results + first);
    }
}

// Norms of every object, then of every code, of the block compared by cross-correlation.
void compute_norms(const Run& run) {
    const CodeBlock& wcc = run.blocks[0];
    norms_with_checks(run, wcc.data, run.nobj, wcc.npoints, run.data_acors);
    norms_with_checks(run, wcc.codes, run.ncodes, wcc.npoints, run.code_acors);
}

// Progress marks: a percentage every fifth of the run, a dot every twentieth in between.
// Runs too short for a tick (N < 5 has no fifth, N < 20 no twentieth) print no mark of that
// kind, so N from 1 to 4 prints nothing but the closing newline and N from 10 to 19 prints its
// percentages without dots. 20 * (step + 1) is formed in 64 bits.
void show_progress(std::int64_t step, std::int64_t tick5, std::int64_t tick20) {
    if (tick5 != 0 && step % tick5 == 0)
        Rprintf("%d%%", static_cast<int>(20 * (step + 1) / tick5));
    else if (tick20 != 0 && (step + 1) % tick20 == 0)
        Rprintf(".");
    R_FlushConsole();
}

// code[m] = rate * (target[m] - code[m]) + code[m], never fused (as a row's move_code), that also
// adds each squared difference, taken before the move, to `change` in ascending order, and
// returns it: one chain, as the trace is defined.
double move_towards_tracked(const double* target, double* code, int npoints, double rate,
                            double change) {
    for (std::ptrdiff_t m = 0; m < npoints; ++m) {
        const double diff = target[m] - code[m];
        code[m] = rate * diff + code[m];
        change = change + diff * diff;
    }
    return change;
}

// Moves every code within `threshold` of the winner on the map towards object `object`, at
// rate alpha / (d + 1); a NaN distance or threshold does not count as outside. The winner's
// squared differences grow its blocks' change entries of `pass`. The norms of moved codes are
// recomputed a group at a time, after the group has moved (so that their sums can run
// together): a move changes no other code, so each norm is the one it would be right after its
// own move, and all are in place before the next winner search.
void update_neighbourhood(const Run& run, int object, int winner, double threshold, double alpha,
                          int pass) {
    const double* distances = run.unitdist + static_cast<std::ptrdiff_t>(winner) * run.ncodes;
    const CodeBlock& wcc = run.blocks[0];
    const double* moved[similarity::kCodeBlock];
    int moved_codes[similarity::kCodeBlock];
    double norms[similarity::kCodeBlock];
    int count = 0;
    auto renorm = [&] {
        if (count == 0) return;
        run.kernels->autocorr_many(moved, count, wcc.npoints, run.weights, run.width, norms);
        for (int i = 0; i < count; ++i) run.code_acors[moved_codes[i]] = norms[i];
        count = 0;
    };
    similarity::NormBounds* bounds = run.bounds;
    const bool keep_stale = run.checks != nullptr && run.checks->stale_norms_as_exact;
    for (int k = 0; k < run.ncodes; ++k) {
        const double d = distances[k];
        if (d > threshold) continue;
        const double rate = alpha / (d + 1.0);
        const double norm_before = run.code_acors[k];
        for (int b = 0; b < run.nblocks; ++b) {
            const CodeBlock& block = run.blocks[b];
            const double* target = pattern(block.data, object, block.npoints);
            double* code = pattern(block.codes, k, block.npoints);
            if (k == winner)
                block.changes[pass] =
                    move_towards_tracked(target, code, block.npoints, rate, block.changes[pass]);
            else
                run.kernels->move_code(code, target, block.npoints, rate);
        }
        if (keep_stale) continue;
        // the norm's bounds follow from the step's sums in O(1) (norm_bounds.h); where they
        // cannot, the norm is summed
        if (bounds != nullptr &&
            similarity::bound_moved_code(*bounds, k, rate, norm_before, run.data_acors[object]))
            continue;
        if (bounds != nullptr) similarity::mark_exact(*bounds, k);
        moved[count] = pattern(wcc.codes, k, wcc.npoints);
        moved_codes[count] = k;
        if (++count == similarity::kCodeBlock) renorm();
    }
    renorm();
    if (bounds != nullptr) bounds->step_sums = false;
}

// Each pass's change entry becomes the root mean squared difference per value, per object.
void finish_trace(const Run& run) {
    for (int b = 0; b < run.nblocks; ++b) {
        const CodeBlock& block = run.blocks[b];
        for (int i = 0; i < run.niter; ++i)
            block.changes[i] =
                std::sqrt(block.changes[i] / static_cast<double>(block.npoints)) /
                static_cast<double>(run.nobj);
    }
}

}  // namespace

std::int64_t units_between_interrupt_checks(double work_per_unit) {
    // sizes the host trusted can make the estimate 0, negative or NaN: no unit costs less than
    // its overhead
    if (!(work_per_unit > kStepOverhead)) work_per_unit = kStepOverhead;
    if (work_per_unit >= kInterruptWork) return 1;
    return static_cast<std::int64_t>(kInterruptWork / work_per_unit);
}

double similarity_work(int npoints, int width) {
    const double lags = width > 1 ? 2.0 * width - 1.0 : 1.0;
    return static_cast<double>(npoints > 0 ? npoints : 0) * lags;
}

// A step's winner search makes one similarity per code, and the XY-fused trainers a Y distance
// per code too (one multiply-add per value, as a similarity of width 1). The update, which moves
// a few codes and recomputes their norms, is not counted: it is the smaller part of most steps.
double step_work(const Run& run) {
    double per_code = similarity_work(run.blocks[0].npoints, run.width);
    for (int b = 1; b < run.nblocks; ++b) per_code += similarity_work(run.blocks[b].npoints, 1);
    return static_cast<double>(run.ncodes) * per_code + kStepOverhead;
}

Run shared_run(const similarity::KernelTable& kernels, Schedule schedule, const double* unitdist,
               const double* alphas, const double* radius, const int* width,
               const double* weights, double* data_acors, double* code_acors, const int* nobj,
               const int* ncodes, const int* niter) {
    Run run = {};
    run.nobj = *nobj;
    run.ncodes = *ncodes;
    run.niter = *niter;
    run.unitdist = unitdist;
    run.alpha_first = alphas[0];
    run.alpha_last = alphas[1];
    run.radius = *radius;
    run.schedule = schedule;
    run.weights = weights;
    run.width = *width;
    run.data_acors = data_acors;
    run.code_acors = code_acors;
    run.kernels = &kernels;
    run.filter_scale = -1.0;
    run.bounds = nullptr;
    run.checks = nullptr;
    return run;
}

double filter_scale_of_run(int npoints, const double* weights, int width, double margin_scale) {
    if (npoints > similarity::kFilterPoints) return -1.0;
    return similarity::margin_scale_of_call(npoints, weights, width, margin_scale);
}

double learning_rate(double alpha_first, double alpha_last, int pass, int niter) {
    return ((alpha_first - alpha_last) * static_cast<double>(niter - pass)) /
               static_cast<double>(niter) +
           alpha_last;
}

double neighbourhood_threshold(Schedule schedule, double radius, int pass, int niter) {
    if (schedule == Schedule::online) {
        const double c = radius > 1.1 ? std::log(radius - 1.0) : 0.1;
        const double decay = std::exp((static_cast<double>(pass) * -c) / static_cast<double>(niter));
        return (radius - 1.0) * decay + 1.0;
    }
    const double c = radius > 1.0 ? 3.0 * std::log(radius) : 1.0;
    return radius * std::exp((static_cast<double>(pass) * -c) / static_cast<double>(niter));
}

void make_norms_exact(const Run& run) {
    similarity::NormBounds* bounds = run.bounds;
    if (bounds == nullptr || bounds->stale_count == 0) return;
    const CodeBlock& wcc = run.blocks[0];
    for (int k = 0; k < run.ncodes; ++k) {
        if (!bounds->stale[k]) continue;
        run.code_acors[k] = run.kernels->autocorr(pattern(wcc.codes, k, wcc.npoints), wcc.npoints,
                                                  run.weights, run.width);
        similarity::mark_exact(*bounds, k);
    }
}

void scale_filter_margin(Run& run, double margin_scale) {
    run.filter_scale =
        filter_scale_of_run(run.blocks[0].npoints, run.weights, run.width, margin_scale);
}

void train_with_margin(Run run, double margin_scale, const StepChecks* checks) {
    scale_filter_margin(run, margin_scale);
    run.checks = checks;
    train(run);
}

namespace {

void use_norm_bounds(Run& run, similarity::NormBounds& bounds) {
    run.bounds = nullptr;
    if (!(run.filter_scale >= 0.0) || run.ncodes < similarity::kFilterLeastCodes) return;
    similarity::start_norm_bounds(bounds, run.ncodes, run.blocks[0].npoints, run.weights,
                                  run.width);
    if (bounds.gamma >= 0.0) run.bounds = &bounds;
}

}  // namespace

void train(const Run& given) {
    Run run = given;
    similarity::NormBounds bounds;
    if (run.checks == nullptr || !run.checks->stale_norms_as_exact) use_norm_bounds(run, bounds);
    compute_norms(run);
    GetRNGstate();
    const std::int64_t nsteps = static_cast<std::int64_t>(run.niter) * run.nobj;
    const std::int64_t tick5 = nsteps / 5;
    const std::int64_t tick20 = nsteps / 20;
    const std::int64_t check_every = units_between_interrupt_checks(step_work(run));

    std::int64_t step = 0;
    for (int pass = 0; pass < run.niter; ++pass) {
        const double alpha = learning_rate(run.alpha_first, run.alpha_last, pass, run.niter);
        const double threshold = neighbourhood_threshold(run.schedule, run.radius, pass, run.niter);
        for (int b = 0; b < run.nblocks; ++b) run.blocks[b].changes[pass] = 0.0;
        for (int i = 0; i < run.nobj; ++i, ++step) {
            // Long-jumps out of the run when the user interrupted it, as the error below does.
            if (step % check_every == 0) R_CheckUserInterrupt();
            show_progress(step, tick5, tick20);
            const int object = static_cast<int>(unif_rand() * run.nobj);
            const bool last_step = pass == run.niter - 1 && i == run.nobj - 1;
            const int winner = run.ncodes > 0 ? run.find_winner(run, object, last_step) : -1;
            if (run.checks != nullptr && run.checks->after_search != nullptr)
                run.checks->after_search(run, object, winner, run.checks->context);
            // Leaves the host's RNG state unsaved: the failed run's draws are not kept. The
            // norms are left as the run without bounds leaves them.
            if (winner < 0) {
                make_norms_exact(run);
                Rf_error("No nearest neighbour found...");
            }
            update_neighbourhood(run, object, winner, threshold, alpha, pass);
        }
    }

    make_norms_exact(run);
    finish_trace(run);
    Rprintf("\n");
    R_FlushConsole();
    PutRNGstate();
}

}  // namespace training
}  // namespace kelvara
