// The training run frame that every trainer runs in: norms, host RNG, schedules, steps, update, trace.
#ifndef KELVARA_TRAINING_FRAME_H
#define KELVARA_TRAINING_FRAME_H

#include "dispatch.h"
#include "norm_bounds.h"

#include <cstdint>

namespace kelvara {
namespace training {

// One code matrix and the object matrix it is trained towards, both of pattern length npoints,
// with its change trace: niter entries, one per pass.
struct CodeBlock {
    const double* data;
    double* codes;
    int npoints;
    double* changes;
};

// The two threshold schedules; e_i = exp((i * -c) / niter).
enum class Schedule {
    online,  // c = ln(radius - 1) if radius > 1.1, else 0.1; threshold (radius - 1) * e_i + 1
    power,   // c = 3 ln(radius) if radius > 1.0, else 1.0; threshold radius * e_i
};

// What the XY-fused winner search needs beyond the frame: the caller's work arrays, which end
// the run holding the scaled distances of the last step, the weight of the X distance, and the
// distance between Y blocks.
struct FusedSearch {
    double* xdists;
    double* ydists;
    double xweight;
    double (*ydistance)(const double* y, const double* v, int npoints);
};

struct Run;

// What tests ask of a run: a look after every winner search (the codes, their norms and the
// bounds of stale ones as the search saw them), and a run that takes the norms of moved codes as
// they were before the move, to show what the exact norms decide.
struct StepChecks {
    void (*after_search)(const Run& run, int object, int winner, void* context);
    void* context;
    bool stale_norms_as_exact;
};

// Returns the winning code for object number `object`, or -1 when no code qualifies. last_step:
// the run's last step, after which the search's work arrays are outputs.
typedef int (*WinnerSearch)(const Run& run, int object, bool last_step);

// Everything one run reads, with every scalar already read from the host's pointers.
// blocks[0] is the block compared by weighted cross-correlation; its norms live in data_acors
// (objects) and code_acors (codes).
struct Run {
    CodeBlock blocks[2];
    int nblocks;
    int nobj;
    int ncodes;
    int niter;
    const double* unitdist;  // ncodes * ncodes; winner w to code k at w * ncodes + k
    double alpha_first;
    double alpha_last;
    double radius;
    Schedule schedule;
    const double* weights;
    int width;
    double* data_acors;
    double* code_acors;
    WinnerSearch find_winner;
    FusedSearch fused;  // the XY-fused trainers' (unused by the online trainer)
    // The kernel row for all sums, norms and moves of the run; every row gives the same bits.
    const similarity::KernelTable* kernels;
    // The filter's scale for the winner search (filter.h), negative where it is not used.
    double filter_scale;
    // Bounds on the norms of moved codes (norm_bounds.h), set by train() on its own stack; null
    // where the filter is not used or the map has too many codes: then every moved code's norm
    // is summed right away.
    similarity::NormBounds* bounds;
    const StepChecks* checks;  // null but in tests
};

// The run's winner search with the filter's margin times margin_scale: 1.0 is the proven margin
// (as the trainers' runs start), a negative scale leaves the filter and the norms' bounds out;
// tests shrink it to show that the margin is needed.
void scale_filter_margin(Run& run, double margin_scale);

// train(run) with the filter's margin times margin_scale (scale_filter_margin) and the tests'
// checks (null for none).
void train_with_margin(Run run, double margin_scale, const StepChecks* checks = nullptr);

// A run with the settings every trainer shares, each scalar read once from the host's pointers;
// the trainer adds its code blocks, its winner search and what that search needs.
Run shared_run(const similarity::KernelTable& kernels, Schedule schedule, const double* unitdist,
               const double* alphas, const double* radius, const int* width,
               const double* weights, double* data_acors, double* code_acors, const int* nobj,
               const int* ncodes, const int* niter);

// The filter's scale for winner searches on patterns of npoints values (filter.h), times
// margin_scale; negative where the filter is not used (long patterns, a window out of range, a
// negative margin_scale). Width 1 uses it too: there a trainer's exact search is one scalar chain
// per code, and the fast sums, lanes across positions, screen the codes in less time.
double filter_scale_of_run(int npoints, const double* weights, int width, double margin_scale);

// The norm of every stale code summed into code_acors: before a search that reads code_acors as
// exact, and at the end of a run (they are outputs).
void make_norms_exact(const Run& run);

// Runs set-up, niter passes of nobj steps and the finish, with bounds on the norms of moved codes
// where the filter serves the search (unless run.checks asks for stale norms). Raises the host error
// "No nearest neighbour found..." (which does not return) when a step finds no winner. Looks at
// the user's interrupt (R_CheckUserInterrupt, which does not return when there was one) before
// each chunk of norms and every so many steps; the looks draw nothing and print nothing.
void train(const Run& run);

// Long work is cut into pieces of about kInterruptWork multiply-adds, with a look at the user's
// interrupt before each: some tens of milliseconds at the kernels' speeds, so a long run stops
// soon after Ctrl-C and no run pays a measurable cost. The R side cuts its calls by the same
// rule. Work is counted in similarities: one similarity (or norm) of patterns of npoints values
// counts npoints * (2 width - 1) multiply-adds, a window of width 1 or less one per value.
// kStepOverhead is what a step or a norm costs beyond its sums (the draw, the flush, the loops).
constexpr double kInterruptWork = 134217728.0;  // 2^27
constexpr double kStepOverhead = 256.0;

// npoints * (2 width - 1) multiply-adds: the work of one similarity under the rule above.
double similarity_work(int npoints, int width);

// How many units of work (steps, norms) of `work_per_unit` multiply-adds each make one
// kInterruptWork; at least 1.
std::int64_t units_between_interrupt_checks(double work_per_unit);

// The work of one step of `run` under the rule above: its winner search.
double step_work(const Run& run);

// Learning rate and neighbourhood threshold of pass `pass` out of niter.
double learning_rate(double alpha_first, double alpha_last, int pass, int niter);
double neighbourhood_threshold(Schedule schedule, double radius, int pass, int niter);

}  // namespace training
}  // namespace kelvara

#endif
