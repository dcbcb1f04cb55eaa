// Speed of each fast kernel row against the scalar reference, measured in the same run: every
// benchmark times the row and the reference alternately, on the same inputs, and reports
//   speedup     reference time / row time
//   madds/s     the row's multiply-adds per second (madds_ref/s: the reference's)
// The trainers run on the tests' host stand-in (tests/support/host_standin.cpp) instead of R.
#include "assign.h"
#include "dispatch.h"
#include "host_standin.h"
#include "kernel.h"
#include "trainers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace ks = kelvara::similarity;
using Clock = std::chrono::steady_clock;

// The seed fixes the whole vector, so every row is measured on the same inputs. Values run from
// -0.2 up to 1.0, so products of both signs enter the sums.
std::vector<double> random_values(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-0.2, 1.0);
    std::vector<double> v(count);
    for (double& e : v) e = u(rng);
    return v;
}

std::vector<double> triangular_weights(int width) {
    // At least one element, so that data() points at real storage. Width 4 gives 1, 0.75, 0.5,
    // 0.25; the kernels do not read the entry for lag 0.
    std::vector<double> w(width > 1 ? width : 1);
    for (int k = 0; k < static_cast<int>(w.size()); ++k)
        w[k] = 1.0 - static_cast<double>(k) / width;
    return w;
}

// Multiply-adds of one cross-correlation sum: lag 0, then forward and backward of every lag.
double crosscorr_madds(int npoints, int width) {
    double madds = npoints;
    // A lag of npoints or more has no overlapping points and adds nothing. 64 points at width 4
    // give 64 + 2 * (63 + 62 + 61) = 436; at width 100 the sum stops growing at 64 * 64 = 4096,
    // one multiply-add per pair of points.
    for (int k = 1; k < width; ++k) madds += 2.0 * (npoints > k ? npoints - k : 0);
    return madds;
}

// Stricter than comparing values: 0.0 and -0.0 count as different, while two NaNs with equal bits
// count as the same. A fast row must reproduce the reference to the last bit, not just closely.
bool same_bits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// Times `fast` and `reference` alternately, batch by batch, so that both see the same clock
// speed and cache state; the benchmark's own time is the fast row's.
void time_against_reference(benchmark::State& state, const std::function<void()>& fast,
                            const std::function<void()>& reference, double madds_per_call,
                            int calls_per_batch) {
    double fast_seconds = 0.0;
    double reference_seconds = 0.0;
    std::int64_t batches = 0;
    for (auto _ : state) {
        // Three readings bound two adjacent spans: t1 ends the fast one and starts the reference
        // one, so no time falls between them.
        const auto t0 = Clock::now();
        for (int i = 0; i < calls_per_batch; ++i) fast();
        const auto t1 = Clock::now();
        for (int i = 0; i < calls_per_batch; ++i) reference();
        const auto t2 = Clock::now();
        const double f = std::chrono::duration<double>(t1 - t0).count();
        fast_seconds += f;
        reference_seconds += std::chrono::duration<double>(t2 - t1).count();
        // Only the fast span is handed to the library, which also chooses its iteration count from
        // it. This works only for benchmarks registered with UseManualTime; a run takes longer
        // than its reported time, because the reference runs as well.
        state.SetIterationTime(f);
        ++batches;
    }
    const double calls = static_cast<double>(batches) * calls_per_batch;
    // A ratio of totals, not a mean of ratios per batch, so one disturbed short batch weighs
    // little. Both sides made the same number of calls, so the count cancels out.
    state.counters["speedup"] = reference_seconds / fast_seconds;
    // Already divided by the seconds measured here, so the counter is a plain value without the
    // library's rate flag, which would divide by time again.
    state.counters["madds/s"] = benchmark::Counter(madds_per_call * calls / fast_seconds);
    state.counters["madds_ref/s"] = benchmark::Counter(madds_per_call * calls / reference_seconds);
}

// The cross-correlation sum of two patterns.
void crosscorr_sum(benchmark::State& state, const ks::KernelTable* row) {
    const int npoints = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    // Different seeds, so that x and y differ and the sum is a true cross-correlation, not a norm.
    const std::vector<double> x = random_values(npoints, 1), y = random_values(npoints, 2);
    const std::vector<double> weights = triangular_weights(width);
    const double expected =
        ks::crosscorr_scalar(x.data(), y.data(), npoints, weights.data(), width);
    const double got = row->crosscorr(x.data(), y.data(), npoints, weights.data(), width);
    // Checked once before any timing, so a row with wrong bits reports an error instead of a
    // speed.
    if (!same_bits(&expected, &got, sizeof got)) {
        state.SkipWithError("result differs from the scalar reference");
        return;
    }
    const double madds = crosscorr_madds(npoints, width);
    // About 200000 multiply-adds go between two clock readings, so that the cost of reading the
    // clock hardly shows. 64 points at width 1 take 64 multiply-adds, hence 3125 calls a batch;
    // 4000 points at width 100 take 786100, and the lower bound of 1 applies.
    const int batch = static_cast<int>(std::max(1.0, 200000.0 / madds));
    time_against_reference(
        state,
        [&] {
            // Without a use of the result the compiler could drop the call and time an empty loop.
            benchmark::DoNotOptimize(
                row->crosscorr(x.data(), y.data(), npoints, weights.data(), width));
        },
        [&] {
            benchmark::DoNotOptimize(
                ks::crosscorr_scalar(x.data(), y.data(), npoints, weights.data(), width));
        },
        madds, batch);
}

// A trainer's winner search without the trainer: the sums of one object against 100 codes of
// 1000 points, in blocks of 64 codes as the trainers form them.
void winner_search(benchmark::State& state, const ks::KernelTable* row) {
    const int ncodes = 100, npoints = 1000, block = 64;
    const int width = static_cast<int>(state.range(0));
    const std::vector<double> x = random_values(npoints, 8);
    // The cast comes before the multiplication, so the size is computed in std::size_t rather than
    // int.
    const std::vector<double> codes = random_values(static_cast<std::size_t>(ncodes) * npoints, 9);
    const std::vector<double> weights = triangular_weights(width);
    std::vector<double> sums(ncodes), expected(ncodes);
    auto run = [&](const ks::KernelTable& r, std::vector<double>& out) {
        // 100 codes make two blocks: codes 0 to 63, then the remaining 36. Each block writes its
        // sums from out[first] on, so out ends up in code order.
        for (int first = 0; first < ncodes; first += block)
            r.crosscorr_codes(x.data(), codes.data() + static_cast<std::ptrdiff_t>(first) * npoints,
                              std::min(block, ncodes - first), npoints, weights.data(), width,
                              out.data() + first);
        benchmark::DoNotOptimize(out.data());
    };
    run(ks::kScalarKernels, expected);
    run(*row, sums);
    // Compares all 100 sums before timing. Afterwards both sides write into sums, so expected is
    // needed only here.
    if (!same_bits(sums.data(), expected.data(), ncodes * sizeof(double))) {
        state.SkipWithError("result differs from the scalar reference");
        return;
    }
    // At width 20 one sum takes 38620 multiply-adds, so a call does 3862000 and a batch four times
    // that.
    time_against_reference(
        state, [&] { run(*row, sums); }, [&] { run(ks::kScalarKernels, sums); },
        static_cast<double>(ncodes) * crosscorr_madds(npoints, width), 4);
}

// How much longer the sums of few codes took each object alone, lanes across lags (the row's
// crosscorr_codes, as the assignment did before objects went across the tile's lanes), than
// the assignment takes now: best of five alternate timings each.
double lagwise_ratio(const ks::KernelTable& row, const std::vector<double>& data,
                     const std::vector<double>& codes, int ncodes, int npoints,
                     const std::vector<double>& weights, int width,
                     const std::function<void()>& assign) {
    // The number of objects comes from the size of data, which must therefore hold whole patterns
    // of npoints values.
    const int nobj = static_cast<int>(data.size() / npoints);
    std::vector<double> sums(ncodes);
    // Each object overwrites the sums of the one before, as only the time matters here. The
    // divisions by the norms and the search for the best code are left out, whereas assign()
    // includes them.
    auto lagwise = [&] {
        for (int o = 0; o < nobj; ++o)
            row.crosscorr_codes(data.data() + static_cast<std::ptrdiff_t>(o) * npoints,
                                codes.data(), ncodes, npoints, weights.data(), width, sums.data());
        benchmark::DoNotOptimize(sums.data());
    };
    // Larger than any real timing, so the first round replaces both. The minimum is kept because
    // interruptions can only lengthen a run.
    double fast = 1e300, slow = 1e300;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        assign();
        const auto t1 = Clock::now();
        lagwise();
        const auto t2 = Clock::now();
        fast = std::min(fast, std::chrono::duration<double>(t1 - t0).count());
        slow = std::min(slow, std::chrono::duration<double>(t2 - t1).count());
    }
    // Above 1 the assignment is the faster of the two.
    return slow / fast;
}

// wccassign's work: 1000 objects onto ncodes codes of npoints points. One code is what wcc()
// passes, a row of its second matrix against a chunk of rows of its first.
void assignment(benchmark::State& state, const ks::KernelTable* row) {
    const int nobj = 1000;
    const int width = static_cast<int>(state.range(0));
    const int ncodes = static_cast<int>(state.range(1));
    const int npoints = static_cast<int>(state.range(2));
    const std::vector<double> data = random_values(static_cast<std::size_t>(nobj) * npoints, 3);
    const std::vector<double> codes = random_values(static_cast<std::size_t>(ncodes) * npoints, 4);
    const std::vector<double> weights = triangular_weights(width);
    std::vector<double> data_acors(nobj), code_acors(ncodes);
    // The norms come from the scalar kernels once and serve both sides. Any difference found below
    // then comes from the assignment itself, not from the divisors.
    ks::norms_of(ks::kScalarKernels, data.data(), nobj, npoints, weights.data(), width,
                 data_acors.data());
    ks::norms_of(ks::kScalarKernels, codes.data(), ncodes, npoints, weights.data(), width,
                 code_acors.data());
    std::vector<int> winners(nobj), expected_winners(nobj);
    std::vector<double> best(nobj), expected_best(nobj);
    // the row as wccassign runs it; the reference without the filter
    auto run = [&](const ks::KernelTable& r, std::vector<int>& w, std::vector<double>& b) {
        // The reference is recognised by the address of its table, not by its contents, so callers
        // must pass ks::kScalarKernels itself and not a copy.
        if (&r == &ks::kScalarKernels)
            ks::assign_without_filter(r, data.data(), data_acors.data(), codes.data(),
                                      code_acors.data(), width, weights.data(), w.data(),
                                      b.data(), nobj, npoints, ncodes);
        else
            ks::assign_to_codes(r, data.data(), data_acors.data(), codes.data(),
                                code_acors.data(), width, weights.data(), w.data(), b.data(),
                                nobj, npoints, ncodes);
        benchmark::DoNotOptimize(b.data());
    };
    run(ks::kScalarKernels, expected_winners, expected_best);
    run(*row, winners, best);
    // Winners are integers and compare by value; the similarities must match bit for bit. An equal
    // winner with a slightly different similarity still fails.
    if (winners != expected_winners ||
        !same_bits(best.data(), expected_best.data(), nobj * sizeof(double))) {
        state.SkipWithError("result differs from the scalar reference");
        return;
    }
    // The multiply-adds count every pair of object and code, although the filter may spare the row
    // many exact sums. The row's madds/s is thus an effective rate, which can exceed what the
    // kernel really computes.
    time_against_reference(
        state, [&] { run(*row, winners, best); }, [&] { run(ks::kScalarKernels, winners, best); },
        static_cast<double>(nobj) * ncodes * crosscorr_madds(npoints, width), 1);
    // Reported only for one or two codes, where the assignment can take the codes across a batch
    // of objects. It is measured by its own runs after the main loop and does not enter the
    // speedup.
    if (ncodes <= 2) state.counters["vs_lagwise"] = lagwise_ratio(*row, data, codes, ncodes,
                                                                  npoints, weights, width,
                                                                  [&] { run(*row, winners, best); });
}

// Diffraction-like patterns: each object mixes two of a few phases, whose peaks (Gaussian, a few
// points wide) shift by up to about two points from object to object, on a low baseline with
// noise.
std::vector<double> diffraction_patterns(int nobj, int npoints, std::uint64_t seed) {
    constexpr int nphases = 6, npeaks = 12;
    // One generator serves phases and objects alike, so adding, removing or reordering a draw
    // changes all the data that follow it.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Peak widths and shifts follow the length of the pattern. At 1000 points the scale is 1 and
    // spreads run from 1 to 3 points; at 100 points it is 0.1 and they run from 1 to 1.2.
    const double scale = npoints / 1000.0;
    double position[nphases][npeaks], height[nphases][npeaks], spread[nphases][npeaks];
    for (int ph = 0; ph < nphases; ++ph)
        for (int p = 0; p < npeaks; ++p) {
            // Keeps the unshifted centres 5 points away from either end: between 5 and 995 for
            // 1000 points. This needs npoints above 10.
            position[ph][p] = 5.0 + unit(rng) * (npoints - 10.0);
            height[ph][p] = 0.1 + 0.9 * unit(rng);
            spread[ph][p] = 1.0 + 2.0 * scale * unit(rng);
        }
    std::vector<double> data(static_cast<std::size_t>(nobj) * npoints);
    for (int i = 0; i < nobj; ++i) {
        // Truncation turns the draw into an index from 0 to 5. Both may pick the same phase; the
        // object then holds that phase twice, with two different shifts.
        const int a = static_cast<int>(unit(rng) * nphases), b = static_cast<int>(unit(rng) * nphases);
        const double share = unit(rng);
        // One shift per phase and object, shared by all its peaks, so a phase moves as a whole. At
        // 1000 points it lies between -2 and 2 points.
        const double shift_a = (unit(rng) - 0.5) * 4.0 * scale, shift_b = (unit(rng) - 0.5) * 4.0 * scale;
        double* x = data.data() + static_cast<std::ptrdiff_t>(i) * npoints;
        // This assigns while the peak loop below adds, so the baseline has to come first. It lies
        // between 0.02 and 0.03.
        for (int m = 0; m < npoints; ++m) x[m] = 0.02 + 0.01 * unit(rng);
        for (int p = 0; p < npeaks; ++p)
            for (int m = 0; m < npoints; ++m) {
                // Distance from the shifted centre in units of the peak's spread. At a distance of
                // 1 the Gaussian has fallen to about 0.61 of its height.
                const double da = (m - position[a][p] - shift_a) / spread[a][p];
                const double db = (m - position[b][p] - shift_b) / spread[b][p];
                // The two shares add up to 1, so objects range from nearly pure phase a to nearly
                // pure phase b.
                x[m] += share * height[a][p] * std::exp(-0.5 * da * da) +
                        (1.0 - share) * height[b][p] * std::exp(-0.5 * db * db);
            }
    }
    return data;
}

// Units are numbered row by row: unit u sits in row u / cols and column u % cols. On a 10 x 10
// grid, units 3 and 25 lie at (0, 3) and (2, 5), so their distance is hypot(2, 2), about 2.83. The
// matrix is symmetric with zeros on the diagonal.
std::vector<double> grid_distances(int rows, int cols) {
    const int units = rows * cols;
    std::vector<double> d(static_cast<std::size_t>(units) * units);
    for (int a = 0; a < units; ++a)
        for (int b = 0; b < units; ++b)
            d[static_cast<std::size_t>(a) * units + b] =
                std::hypot(a / cols - b / cols, a % cols - b % cols);
    return d;
}

// A map of side x side units trained online for two passes on 1000 diffraction-like patterns
// (first codes: the first patterns), and the patterns: what a user maps after training.
struct TrainedMap {
    int nobj, npoints, ncodes, width;
    // data and codes hold one pattern of npoints values after another. The training run fills both
    // sets of norms, and assignment_trained divides by them without computing them again, so they
    // belong to exactly these codes and weights.
    std::vector<double> data, codes, weights, data_acors, code_acors;
};

// Each combination is trained once, on first use, with the active kernels, and kept until the
// program ends. The rows are therefore compared on one and the same map. The returned reference
// stays valid when more maps are added, because std::map does not move its elements.
const TrainedMap& trained_map(int side, int npoints, int width) {
    static std::map<std::tuple<int, int, int>, TrainedMap> maps;
    auto found = maps.find({side, npoints, width});
    if (found != maps.end()) return found->second;
    TrainedMap t;
    t.nobj = 1000;
    t.npoints = npoints;
    t.ncodes = side * side;
    t.width = width;
    // The seed is fixed, so maps of different side or width but equal npoints start from the same
    // patterns.
    t.data = diffraction_patterns(t.nobj, npoints, 17);
    t.codes.resize(static_cast<std::size_t>(t.ncodes) * npoints);
    // Codes beyond the last object start again at the first. With side 40 there are 1600 codes for
    // 1000 objects, so code 1000 begins as a copy of pattern 0. Both arrays have rows of npoints
    // values, so the wrap falls between two patterns.
    for (std::size_t v = 0; v < t.codes.size(); ++v)
        t.codes[v] = t.data[v % t.data.size()];
    t.weights = triangular_weights(width);
    t.data_acors.resize(t.nobj);
    t.code_acors.resize(t.ncodes);
    const std::vector<double> unitdist = grid_distances(side, side);
    // One entry per pass, so its size has to follow niter below.
    std::vector<double> changes(2);
    const double alphas[] = {0.05, 0.01};
    const double radius = 3.0;
    const int niter = 2;
    kelvara::standin::reset(5);
    // The trainer takes its scalars by pointer and writes codes, norms and changes in place, so
    // all of these vectors must have their full size before the call.
    kelvara::training::train(kelvara::training::online_run(
        ks::active_kernels(), t.data.data(), t.codes.data(), unitdist.data(), alphas, &radius,
        &t.width, t.weights.data(), t.data_acors.data(), t.code_acors.data(), changes.data(),
        &t.nobj, &t.npoints, &t.ncodes, &niter));
    // Moves the vectors into the cache instead of copying them. The key cannot be there yet, since
    // the lookup above found nothing.
    return maps.emplace(std::make_tuple(side, npoints, width), std::move(t)).first->second;
}

// wccassign on a trained map of structured patterns: the filter on the row against the scalar
// reference (speedup) and against the row without the filter (vs_brute, best of three alternate
// timings each), and the share of similarities the filter did not sum exactly (skipped). The
// objects are as many of the training patterns as keep the reference near two seconds.
void assignment_trained(benchmark::State& state, const ks::KernelTable* row) {
    const int width = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    const int npoints = static_cast<int>(state.range(2));
    const TrainedMap& t = trained_map(side, npoints, width);
    const double madds_per_object = t.ncodes * crosscorr_madds(npoints, width);
    // Between 16 objects and all 1000, aiming at 4e9 multiply-adds for the reference. At width 20,
    // side 7 would allow 2113 objects and is cut to 1000, and side 40 gets 64. Width 100 with side
    // 40 would get 13 and is raised to 16.
    const int nobj = static_cast<int>(std::max(16.0, std::min<double>(t.nobj, 4e9 / madds_per_object)));
    std::vector<int> winners(nobj), expected_winners(nobj), brute_winners(nobj);
    std::vector<double> best(nobj), expected_best(nobj), brute_best(nobj);
    // Each filtered call overwrites this count rather than adding to it, so after any number of
    // timed runs it still describes a single call.
    std::int64_t exact = 0;
    auto filtered = [&] {
        // Called directly rather than through assign_to_codes, which uses the same margin of 1.0
        // but does not give back the count of exact sums.
        ks::assign_with_margin(*row, t.data.data(), t.data_acors.data(), t.codes.data(),
                               t.code_acors.data(), width, t.weights.data(), winners.data(),
                               best.data(), nobj, npoints, t.ncodes, 1.0, &exact);
        benchmark::DoNotOptimize(best.data());
    };
    auto without = [&](const ks::KernelTable& r, std::vector<int>& w, std::vector<double>& b) {
        ks::assign_without_filter(r, t.data.data(), t.data_acors.data(), t.codes.data(),
                                  t.code_acors.data(), width, t.weights.data(), w.data(),
                                  b.data(), nobj, npoints, t.ncodes);
        benchmark::DoNotOptimize(b.data());
    };
    filtered();
    without(ks::kScalarKernels, expected_winners, expected_best);
    without(*row, brute_winners, brute_best);
    // Both the filtered and the unfiltered run of the row must match the reference, so a failure
    // of either the kernels or the filter stops the benchmark before timing.
    if (winners != expected_winners || brute_winners != expected_winners ||
        !same_bits(best.data(), expected_best.data(), nobj * sizeof(double)) ||
        !same_bits(brute_best.data(), expected_best.data(), nobj * sizeof(double))) {
        state.SkipWithError("result differs from the scalar reference");
        return;
    }
    time_against_reference(
        state, filtered, [&] { without(ks::kScalarKernels, brute_winners, brute_best); },
        static_cast<double>(nobj) * madds_per_object, 1);
    // A second comparison with the same kernels on both sides, so it shows the gain of the filter
    // alone, whereas the speedup mixes it with that of the kernels.
    double fast = 1e300, slow = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        filtered();
        const auto t1 = Clock::now();
        without(*row, brute_winners, brute_best);
        const auto t2 = Clock::now();
        fast = std::min(fast, std::chrono::duration<double>(t1 - t0).count());
        slow = std::min(slow, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["vs_brute"] = slow / fast;
    // With 1000 objects, 100 codes and 5000 exact sums this gives 1 - 5000 / 100000 = 0.95. At
    // width 1 the filter is not used, each pair counts as exact, and the result is 0.
    state.counters["skipped"] = 1.0 - static_cast<double>(exact) / (static_cast<double>(nobj) * t.ncodes);
    state.counters["objects"] = nobj;
}

// The typical run: 1000 objects of 1000 points (random values, or diffraction-like patterns),
// width 20 (or another), a 10 x 10 map, a few passes.
struct TypicalRun {
    static constexpr int nobj = 1000, npoints = 1000, rows = 10, cols = 10, ncodes = 100,
                         npy = 3;
    int niter, width;
    // Members are initialised in the order of their declaration: codes copies from data, ycodes
    // from ydata, and weights needs width. Reordering these declarations would make a member read
    // another that is not built yet.
    std::vector<double> data, ydata, codes, ycodes, unitdist, weights;
    // The first 100 objects serve as starting codes, and their Y rows as starting Y codes, so the
    // two blocks of a unit begin with the same object.
    TypicalRun(int passes, bool structured, int window)
        : niter(passes),
          width(window),
          data(structured ? diffraction_patterns(nobj, npoints, 5)
                          : random_values(static_cast<std::size_t>(nobj) * npoints, 5)),
          ydata(random_values(static_cast<std::size_t>(nobj) * npy, 6)),
          codes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(ncodes) * npoints),
          ycodes(ydata.begin(), ydata.begin() + static_cast<std::ptrdiff_t>(ncodes) * npy),
          unitdist(static_cast<std::size_t>(ncodes) * ncodes),
          weights(triangular_weights(width)) {
        // The same row-by-row numbering as in grid_distances, here for the fixed 10 x 10 map.
        for (int a = 0; a < ncodes; ++a)
            for (int b = 0; b < ncodes; ++b)
                unitdist[a * ncodes + b] = std::hypot(a / cols - b / cols, a % cols - b % cols);
    }
};

// Everything a trainer writes, to compare a row's run with the reference's.
struct TrainerOutput {
    // A trainer without a Y block leaves ycodes, xdists and ydists empty, and empty vectors
    // compare equal.
    std::vector<double> codes, ycodes, data_acors, code_acors, changes, xdists, ydists;
    bool operator==(const TrainerOutput& o) const {
        auto eq = [](const std::vector<double>& a, const std::vector<double>& b) {
            // The sizes are compared first, so memcmp cannot read past the end of a shorter
            // vector.
            return a.size() == b.size() && same_bits(a.data(), b.data(), a.size() * sizeof(double));
        };
        return eq(codes, o.codes) && eq(ycodes, o.ycodes) && eq(data_acors, o.data_acors) &&
               eq(code_acors, o.code_acors) && eq(changes, o.changes) && eq(xdists, o.xdists) &&
               eq(ydists, o.ydists);
    }
};

// margin_scale as train_with_margin's: 1.0 with the filter, -1.0 without.
TrainerOutput train_online(const ks::KernelTable& row, const TypicalRun& t, double margin_scale) {
    // The values follow the order of TrainerOutput's fields. The codes are copied because the
    // trainer changes them in place while t serves many runs; the copying and allocating are part
    // of each timed call, on both sides alike.
    TrainerOutput out{t.codes,
                      {},
                      std::vector<double>(t.nobj),
                      std::vector<double>(t.ncodes),
                      std::vector<double>(t.niter),
                      {},
                      {}};
    const double alphas[] = {0.05, 0.01};
    const double radius = 2.5;
    // Local copies, because the trainer wants addresses. Taking the address of a static constexpr
    // member would need a definition outside the class before C++17.
    const int nobj = t.nobj, npoints = t.npoints, ncodes = t.ncodes, width = t.width;
    kelvara::standin::reset(7);
    kelvara::training::train_with_margin(
        kelvara::training::online_run(row, t.data.data(), out.codes.data(), t.unitdist.data(),
                                      alphas, &radius, &width, t.weights.data(),
                                      out.data_acors.data(), out.code_acors.data(),
                                      out.changes.data(), &nobj, &npoints, &ncodes, &t.niter),
        margin_scale);
    return out;
}

// Runs the fused map with the Euclidean distance on Y. Unlike train_online it also starts from a
// copy of the Y codes, keeps two changes per pass instead of one, and needs room for one X and one
// Y distance per code.
TrainerOutput train_xyfused(const ks::KernelTable& row, const TypicalRun& t, double margin_scale) {
    TrainerOutput out{t.codes,
                      t.ycodes,
                      std::vector<double>(t.nobj),
                      std::vector<double>(t.ncodes),
                      std::vector<double>(2 * t.niter),
                      std::vector<double>(t.ncodes),
                      std::vector<double>(t.ncodes)};
    const double alphas[] = {0.05, 0.01};
    const double radius = 2.5, xweight = 0.5;
    const int nobj = t.nobj, npoints = t.npoints, ncodes = t.ncodes, width = t.width, npy = t.npy;
    kelvara::standin::reset(7);
    kelvara::training::train_with_margin(
        kelvara::training::xyfused_run(row, kelvara::training::YDistance::euclidean, t.data.data(),
                                       t.ydata.data(), out.codes.data(), out.ycodes.data(),
                                       t.unitdist.data(), alphas, &radius, &xweight, &width,
                                       t.weights.data(), out.data_acors.data(),
                                       out.code_acors.data(), out.changes.data(), out.xdists.data(),
                                       out.ydists.data(), &nobj, &npoints, &npy, &ncodes, &t.niter),
        margin_scale);
    return out;
}

constexpr int kTrainerPasses = 2;

// The row's run against the scalar row's without the filter (speedup), and against the row's own
// without the filter (vs_brute).
void trainer(benchmark::State& state, const ks::KernelTable* row, bool structured,
             TrainerOutput (*train)(const ks::KernelTable&, const TypicalRun&, double)) {
    const TypicalRun t(kTrainerPasses, structured, static_cast<int>(state.range(0)));
    // The scalar row without the filter is the reference for both checks below and for the timing.
    const TrainerOutput expected = train(ks::kScalarKernels, t, -1.0);
    // Compares codes, norms, changes and distances after whole training runs. One differing bit in
    // an early step can carry on into later codes, so this tests more than a single assignment
    // does.
    if (!(train(*row, t, 1.0) == expected) || !(train(*row, t, -1.0) == expected)) {
        state.SkipWithError("result differs from the scalar reference");
        return;
    }
    // The winner searches alone; the norms and moves of the updates come on top.
    const double madds =
        static_cast<double>(t.niter) * t.nobj * t.ncodes * crosscorr_madds(t.npoints, t.width);
    // At width 20 the winner searches come to 2 * 1000 * 100 * 38620, about 7.7e9 multiply-adds
    // per run. The figure is the same with the filter, so madds/s is an effective rate here too.
    time_against_reference(
        state, [&] { benchmark::DoNotOptimize(train(*row, t, 1.0)); },
        [&] { benchmark::DoNotOptimize(train(ks::kScalarKernels, t, -1.0)); }, madds, 1);
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(train(*row, t, 1.0));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(train(*row, t, -1.0));
    const auto t2 = Clock::now();
    // Unfiltered time over filtered time, from one run of each, so above 1 the filter pays for
    // itself.
    state.counters["vs_brute"] = std::chrono::duration<double>(t2 - t1).count() /
                                 std::chrono::duration<double>(t1 - t0).count();
}

// One benchmark per fast row the CPU runs.
void register_all() {
    const ks::Isa cpu = ks::widest_isa(ks::read_cpu_features());
    // Steps through the enumerators as integers, so they must be consecutive and ordered from
    // narrow to wide, with a table for each. The scalar row is left out, being the reference.
    for (int isa = static_cast<int>(ks::Isa::sse2); isa <= static_cast<int>(cpu); ++isa) {
        // The benchmarks keep this pointer and run after register_all has returned, so the table
        // must live as long as the program.
        const ks::KernelTable* row = &ks::kernels_for(static_cast<ks::Isa>(isa));
        const std::string name = row->name;
        auto* sum = benchmark::RegisterBenchmark(("crosscorr/" + name).c_str(), crosscorr_sum, row);
        sum->ArgNames({"npoints", "width"})->UseManualTime();
        // Sixteen shapes. 64 points at width 100 is the case with more lags than points.
        for (int npoints : {64, 256, 1000, 4000})
            for (int width : {1, 4, 20, 100}) sum->Args({npoints, width});
        benchmark::RegisterBenchmark(("winner_search/" + name).c_str(), winner_search, row)
            ->ArgNames({"width"})
            ->Arg(1)
            ->Arg(4)
            ->Arg(20)
            ->Arg(100)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        // The count is fixed because the reference is slow: at width 100 with 100 codes one call
        // takes about 1.9e10 multiply-adds, and an automatic count would look only at the fast
        // time.
        benchmark::RegisterBenchmark(("wccassign/" + name).c_str(), assignment, row)
            ->ArgNames({"width", "ncodes", "npoints"})
            ->Args({20, 100, 1000})
            ->Args({100, 100, 1000})
            ->Args({20, 400, 100})  // map_patterns in benchmarks/wcc.R: a 20 x 20 map
            ->UseManualTime()
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
        // Registered apart from the shapes above because width 1 needs just 1e8 multiply-adds per
        // call, which leaves time for ten iterations.
        benchmark::RegisterBenchmark(("wccassign/" + name).c_str(), assignment, row)
            ->ArgNames({"width", "ncodes", "npoints"})
            ->Args({1, 100, 1000})
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
        // wcc()'s calls: one code against many objects, objects across the tile's lanes
        benchmark::RegisterBenchmark(("wccassign/" + name).c_str(), assignment, row)
            ->ArgNames({"width", "ncodes", "npoints"})
            ->Args({5, 1, 100})
            ->Args({20, 1, 100})
            ->Args({20, 1, 1000})
            ->Args({20, 2, 1000})
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        auto* trained = benchmark::RegisterBenchmark(("wccassign_trained/" + name).c_str(),
                                                     assignment_trained, row);
        trained->ArgNames({"width", "side", "npoints"});
        // Maps of 49, 100, 400 and 1600 codes. Each of the sixteen shapes trains its map when
        // first run and keeps it for the other rows, with 8 MB of patterns each.
        for (int width : {1, 5, 20, 100})
            for (int side : {7, 10, 20, 40}) trained->Args({width, side, 1000});
        // One iteration is enough, as assignment_trained already sets the length of a run through
        // its number of objects.
        trained->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        // widths 1 and 5 on the structured patterns alone
        benchmark::RegisterBenchmark(("WCC_onlineSOM/" + name + "/diffraction").c_str(), trainer,
                                     row, true, train_online)
            ->ArgNames({"width"})
            ->Arg(1)
            ->Arg(5)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        // Random values and structured patterns are both measured, because the filter's gain
        // depends on how clearly the best code stands out from the rest.
        for (bool structured : {false, true}) {
            const std::string data = structured ? "/diffraction" : "/random";
            benchmark::RegisterBenchmark(("WCC_onlineSOM/" + name + data).c_str(), trainer, row,
                                         structured, train_online)
                ->ArgNames({"width"})
                ->Arg(20)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("WCCXYF_Eucl/" + name + data).c_str(), trainer, row,
                                         structured, train_xyfused)
                ->ArgNames({"width"})
                ->Arg(20)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    register_all();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv. Anything left over is a mistake, and it
    // is better to stop here than after a long run with the wrong settings.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
