// The filter's bounds and the screening of codes (the proof is in filter.h).
#include "filter.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace kelvara {
namespace similarity {

namespace {

// What a pattern's sum of squares, a ratio, a divisor and the window must lie within (filter.h,
// step 5), and the absolute part of every margin.
constexpr double kLeastSquares = 0x1p-900;
constexpr double kMostSquares = 0x1p900;
constexpr double kMostRatio = 0x1p100;
constexpr double kLeastDivisor = 0x1p-400;
constexpr double kMostWindowSum = 0x1p60;
constexpr double kAbsoluteMargin = 0x1p-60;
constexpr double kUnitRoundoff = 0x1p-53;

}  // namespace

// Adds up the absolute weights of lags 1 and up on both sides of the centre, plus 1 for lag 0,
// whose weight banded_product takes as 1 without reading weights[0]. Weights {1, 0.5, 0.25} at
// width 3 give 1 + 2 * 0.75 = 2.5; width 1 or less gives 1.
double window_weight_sum(const double* weights, int width) {
    double sum = 0.0;
    for (int k = 1; k < width; ++k) sum += std::fabs(weights[k]);
    return 1.0 + 2.0 * sum;
}

// Gives the part of the margin that is the same for every object and code of a call;
// filtered_search multiplies it by the object's ratio and margin_of by the code's. A result of
// -1.0 means that no margin can be given.
double margin_scale_of_call(int npoints, const double* weights, int width, double margin_scale) {
    if (npoints < 1) return -1.0;
    if (width < 1) width = 1;
    const double window_sum = window_weight_sum(weights, width);
    if (!(window_sum <= kMostWindowSum)) return -1.0;  // NaN or infinite weights too
    // Summed in double, so large int arguments cannot overflow: 100 points at width 5 make 112
    // terms.
    const double terms = static_cast<double>(npoints) + 2.0 * width + 2.0;
    if (!(terms * kUnitRoundoff <= 0x1p-20)) return -1.0;
    return 2.5 * terms * kUnitRoundoff * window_sum * margin_scale;
}

// An infinite ratio with a positive factor makes the margin infinite, which keeps the code in the
// running whatever its fast sum.
double margin_of(double factor, double ratio) { return factor * ratio + kAbsoluteMargin; }

bool divisor_in_range(double divisor) {
    return divisor >= kLeastDivisor && divisor <= DBL_MAX;
}

// HUGE_VAL stands for "no usable bound". Squares of 4 and a norm of 2 give a ratio of 1; a zero,
// negative, NaN or infinite norm fails the comparisons and gives HUGE_VAL.
double norm_ratio(double squares, double norm) {
    if (!(squares >= kLeastSquares && squares <= kMostSquares && norm > 0.0 && norm <= DBL_MAX))
        return HUGE_VAL;
    const double ratio = std::sqrt(squares) / norm;
    return ratio <= kMostRatio ? ratio : HUGE_VAL;
}

Finalists no_finalists(double start) {
    Finalists f;
    f.start = start;
    // Minus infinity lets the first finite lower bound become the floor.
    f.floor = -HUGE_VAL;
    f.count = 0;
    f.overflow = false;
    return f;
}

void screen(Finalists& f, int code, double g, double margin) {
    screen_bounds(f, code, g - margin, g + margin);
}

// Keeps the codes that could still win. From start 0, bounds 0.50 to 0.52 set the floor to 0.50;
// 0.60 to 0.62 then raise it to 0.60 and drop the first code; 0.59 to 0.61 join without moving it.
void screen_bounds(Finalists& f, int code, double low, double high) {
    // A winner must exceed start strictly, but a code that only reaches the floor may tie and
    // stays. NaN bounds fail both tests, so such a code is kept for the exact sum.
    if (high <= f.start || high < f.floor) return;
    if (low > f.floor) {
        f.floor = low;
        int kept = 0;
        // Compacts in place without reordering, so codes screened in ascending order stay
        // ascending and best_finalist meets ties lowest number first.
        for (int i = 0; i < f.count; ++i) {
            if (f.high[i] < low) continue;
            f.code[kept] = f.code[i];
            f.high[kept] = f.high[i];
            ++kept;
        }
        f.count = kept;
    }
    // Tested after the pruning, which may have made room. A code turned away here could be the
    // winner, so the flag stays set even if the list shrinks later.
    if (f.count == kMaxFinalists) {
        f.overflow = true;
        return;
    }
    f.code[f.count] = code;
    f.high[f.count] = high;
    ++f.count;
}

namespace {

// The margins of one object against a block of codes, screened: sums are fast_dots' row for the
// object, for codes first ... first + count - 1.
void screen_block(Finalists& f, const double* sums, const double* code_ratios,
                  const double* code_acors, int first, int count, double object_norm,
                  double factor) {
    for (int c = 0; c < count; ++c) {
        const int j = first + c;
        const double divisor = code_acors[j] * object_norm;
        // Outside the range the quotient proves nothing, and the infinite margin keeps the code
        // without raising the floor.
        const double margin =
            divisor_in_range(divisor) ? margin_of(factor, code_ratios[c]) : HUGE_VAL;
        screen(f, j, sums[c] / divisor, margin);
    }
}

}  // namespace

// Needs objects <= kObjectBatch, the size of the stack buffer. With 150 codes the batches start at
// 0, 64 and 128 and hold 64, 64 and 22 codes.
void screen_codes(const KernelTable& kernels, const double* products, int objects,
                  const double* codes, const double* code_acors, int ncodes, int npoints,
                  const double* norms, const double* factors, Finalists* finalists) {
    if (objects <= 0) return;
    double sums[kObjectBatch * kCodeBatch];
    double squares[kCodeBatch];
    double ratios[kCodeBatch];
    // first + count never passes ncodes, so the step cannot overflow
    for (int first = 0, count = 0; first < ncodes; first += count) {
        count = ncodes - first < kCodeBatch ? ncodes - first : kCodeBatch;
        kernels.fast_dots(products, objects, codes + static_cast<std::ptrdiff_t>(first) * npoints,
                          count, npoints, sums, squares);
        // The ratios depend on the codes alone, so one pass serves every object of the batch.
        for (int c = 0; c < count; ++c) ratios[c] = norm_ratio(squares[c], code_acors[first + c]);
        for (int o = 0; o < objects; ++o)
            screen_block(finalists[o], sums + o * kCodeBatch, ratios, code_acors, first, count,
                         norms[o], factors[o]);
    }
}

// The one-object form for codes whose norms may be stale. Its dot products and squares go into
// bounds, indexed by code, and remain there after the call.
void screen_codes_bounded(const KernelTable& kernels, const double* product, const double* codes,
                          const double* code_acors, NormBounds& bounds, int ncodes, int npoints,
                          double object_norm, double factor, Finalists& finalists) {
    // first + count never passes ncodes, so the step cannot overflow
    for (int first = 0, count = 0; first < ncodes; first += count) {
        count = ncodes - first < kCodeBatch ? ncodes - first : kCodeBatch;
        double* sums = bounds.dots + first;
        double* squares = bounds.squares + first;
        kernels.fast_dots(product, 1, codes + static_cast<std::ptrdiff_t>(first) * npoints, count,
                          npoints, sums, squares);
        for (int c = 0; c < count; ++c) {
            const int j = first + c;
            if (!bounds.stale[j]) {
                const double divisor = code_acors[j] * object_norm;
                const double margin =
                    divisor_in_range(divisor)
                        ? margin_of(factor, norm_ratio(squares[c], code_acors[j]))
                        : HUGE_VAL;
                screen(finalists, j, sums[c] / divisor, margin);
                continue;
            }
            // norm_bounds.h, section A: the similarity with any norm of the interval
            double least, most;
            if (!norm_interval(bounds, j, squares[c], least, most)) {
                screen_bounds(finalists, j, -HUGE_VAL, HUGE_VAL);
                continue;
            }
            const double divisor_low = least * object_norm;
            const double divisor_high = most * object_norm;
            if (!divisor_in_range(divisor_low) || !divisor_in_range(divisor_high)) {
                screen_bounds(finalists, j, -HUGE_VAL, HUGE_VAL);
                continue;
            }
            // The smallest norm gives the largest ratio, so this margin covers the whole interval.
            const double margin = margin_of(factor, norm_ratio(squares[c], least));
            const double g_low = sums[c] / divisor_low;
            const double g_high = sums[c] / divisor_high;
            // The sign of the sum decides which end is larger: with divisors 2 and 3, a sum of 6
            // gives 3 and 2, but -6 gives -3 and -2.
            const double g_min = g_low < g_high ? g_low : g_high;
            const double g_max = g_low < g_high ? g_high : g_low;
            screen_bounds(finalists, j, g_min - margin, g_max + margin);
        }
    }
    // Set only once the sums of all codes are stored.
    bounds.step_sums = true;
}

// Must run before best_finalist, which divides by code_acors. Stale codes that were screened out
// keep their old norms.
void exact_finalist_norms(const KernelTable& kernels, const Finalists& finalists,
                          const double* codes, double* code_acors, NormBounds& bounds,
                          int npoints, const double* weights, int width) {
    for (int i = 0; i < finalists.count; ++i) {
        const int j = finalists.code[i];
        if (!bounds.stale[j]) continue;
        code_acors[j] = kernels.autocorr(codes + static_cast<std::ptrdiff_t>(j) * npoints,
                                         npoints, weights, width);
        mark_exact(bounds, j);
    }
}

// best comes in as the value to beat and leaves as the winner's similarity; -1 means that no
// finalist beat it.
int best_finalist(const KernelTable& kernels, const Finalists& finalists, const double* x,
                  double x_norm, const double* codes, const double* code_acors, int npoints,
                  const double* weights, int width, double& best) {
    int found = -1;
    for (int i = 0; i < finalists.count; ++i) {
        const int j = finalists.code[i];
        const double sum = kernels.crosscorr(x, codes + static_cast<std::ptrdiff_t>(j) * npoints,
                                             npoints, weights, width);
        // The norms are multiplied before the division, as in the similarity of assign.h; dividing
        // twice could round differently and change a tie.
        keep_if_better(sum / (code_acors[j] * x_norm), j, best, found);
    }
    return found;
}

int decide_finalists(const KernelTable& kernels, const Finalists& finalists, const double* x,
                     double x_norm, const double* codes, const double* code_acors, int npoints,
                     const double* weights, int width, double& best) {
    if (finalists.overflow) return kUndecided;
    return best_finalist(kernels, finalists, x, x_norm, codes, code_acors, npoints, weights,
                         width, best);
}

// Needs 1 <= npoints <= kFilterPoints, the size of the product buffer. Fast sums only narrow the
// field; the winner and best come from exact sums.
int filtered_search(const KernelTable& kernels, const double* x, double x_norm,
                    const double* codes, double* code_acors, NormBounds* bounds, int ncodes,
                    int npoints, const double* weights, int width, double scale, double start,
                    double& best) {
    double product[kFilterPoints];
    const double squares = kernels.banded_product(x, npoints, weights, width, product);
    const double ratio = norm_ratio(squares, x_norm);
    // Returns before best or bounds is touched.
    if (!(ratio < HUGE_VAL)) return kUndecided;
    const double factor = scale * ratio;
    Finalists finalists = no_finalists(start);
    if (bounds != nullptr) {
        bounds->object_squares = squares;
        screen_codes_bounded(kernels, product, codes, code_acors, *bounds, ncodes, npoints,
                             x_norm, factor, finalists);
        // After an overflow decide_finalists gives no winner, so exact norms would be wasted work.
        if (!finalists.overflow)
            exact_finalist_norms(kernels, finalists, codes, code_acors, *bounds, npoints, weights,
                                 width);
    } else {
        screen_codes(kernels, product, 1, codes, code_acors, ncodes, npoints, &x_norm, &factor,
                     &finalists);
    }
    best = start;
    return decide_finalists(kernels, finalists, x, x_norm, codes, code_acors, npoints, weights,
                            width, best);
}

}  // namespace similarity
}  // namespace kelvara
