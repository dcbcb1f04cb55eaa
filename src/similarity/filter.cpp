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

double margin_scale_of_call(int npoints, const double* weights, int width, double margin_scale) {
    if (npoints < 1) return -1.0;
    // Raised to 1, a width of 0 or less cannot shrink the term count, and the loop adds nothing,
    // so window_sum is exactly 1.0.
    if (width < 1) width = 1;
    double window_sum = 0.0;
    // weights[0] is not read, since the diagonal counts as 1. Each other weight stands on both
    // sides of it, hence the doubling: 0.5 and 0.25 at lags 1 and 2 give 1 + 2 * 0.75 = 2.5.
    for (int k = 1; k < width; ++k) window_sum += std::fabs(weights[k]);
    window_sum = 1.0 + 2.0 * window_sum;
    if (!(window_sum <= kMostWindowSum)) return -1.0;  // NaN or infinite weights too
    const double terms = static_cast<double>(npoints) + 2.0 * width + 2.0;
    if (!(terms * kUnitRoundoff <= 0x1p-20)) return -1.0;
    return 2.5 * terms * kUnitRoundoff * window_sum * margin_scale;
}

double margin_of(double factor, double ratio) { return factor * ratio + kAbsoluteMargin; }

bool divisor_in_range(double divisor) {
    return divisor >= kLeastDivisor && divisor <= DBL_MAX;
}

double norm_ratio(double squares, double norm) {
    // Stated positively and then negated, so that a NaN in either argument fails the test, as a
    // zero norm does.
    if (!(squares >= kLeastSquares && squares <= kMostSquares && norm > 0.0 && norm <= DBL_MAX))
        return HUGE_VAL;
    const double ratio = std::sqrt(squares) / norm;
    return ratio <= kMostRatio ? ratio : HUGE_VAL;
}

Finalists no_finalists(double start) {
    Finalists f;
    f.start = start;
    f.floor = -HUGE_VAL;
    f.count = 0;
    f.overflow = false;
    return f;
}

void screen(Finalists& f, int code, double g, double margin) {
    const double high = g + margin;
    const double low = g - margin;
    // A high equal to the floor stays, because that code may still tie and win by its lower index.
    // NaN makes both tests false, so the code goes on to be kept.
    if (high <= f.start || high < f.floor) return;
    // With start 0 and margins of 0.01, a code at 0.90 followed by one at 0.95 raises the floor to
    // 0.94; the first, whose high is 0.91, is dropped.
    if (low > f.floor) {
        f.floor = low;
        int kept = 0;
        for (int i = 0; i < f.count; ++i) {
            if (f.high[i] < low) continue;
            f.code[kept] = f.code[i];
            f.high[kept] = f.high[i];
            ++kept;
        }
        f.count = kept;
    }
    // Compaction has already freed what it could. The flag stays set even if later codes shrink
    // the list, since the code turned away here is lost.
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
        const double margin =
            divisor_in_range(divisor) ? margin_of(factor, code_ratios[c]) : HUGE_VAL;
        // An out-of-range divisor may be zero and the quotient infinite or NaN; the infinite
        // margin then keeps the code and leaves the floor alone.
        screen(f, j, sums[c] / divisor, margin);
    }
}

}  // namespace

void screen_codes(const KernelTable& kernels, const double* products, int objects,
                  const double* codes, const double* code_acors, int ncodes, int npoints,
                  const double* norms, const double* factors, Finalists* finalists) {
    // With squares requested, fast_dots_lanes reads object 0 whatever the object count, so an
    // empty batch must stop here.
    if (objects <= 0) return;
    double sums[kObjectBatch * kCodeBatch];
    double squares[kCodeBatch];
    double ratios[kCodeBatch];
    // first + count never passes ncodes, so the step cannot overflow
    for (int first = 0, count = 0; first < ncodes; first += count) {
        count = ncodes - first < kCodeBatch ? ncodes - first : kCodeBatch;
        kernels.fast_dots(products, objects, codes + static_cast<std::ptrdiff_t>(first) * npoints,
                          count, npoints, sums, squares);
        // A ratio depends on the code alone, so it is computed once and shared by all objects of
        // the batch.
        for (int c = 0; c < count; ++c) ratios[c] = norm_ratio(squares[c], code_acors[first + c]);
        for (int o = 0; o < objects; ++o)
            screen_block(finalists[o], sums + o * kCodeBatch, ratios, code_acors, first, count,
                         norms[o], factors[o]);
    }
}

// The caller must check finalists.overflow first: it is not looked at here, and a set flag means
// the winner may be absent from the list.
int best_finalist(const KernelTable& kernels, const Finalists& finalists, const double* x,
                  double x_norm, const double* codes, const double* code_acors, int npoints,
                  const double* weights, int width, double& best) {
    int found = -1;
    for (int i = 0; i < finalists.count; ++i) {
        const int j = finalists.code[i];
        const double sum = kernels.crosscorr(x, codes + static_cast<std::ptrdiff_t>(j) * npoints,
                                             npoints, weights, width);
        keep_if_better(sum / (code_acors[j] * x_norm), j, best, found);
    }
    return found;
}

}  // namespace similarity
}  // namespace kelvara
