// The bounds on the norms of moved codes (the proof is in norm_bounds.h).
#include "norm_bounds.h"

#include "filter.h"

#include <cmath>

namespace kelvara {
namespace similarity {

namespace {

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kAbsolute = 0x1p-990;  // every absolute part (gradual underflow) of section A-D
constexpr double kOutward = 0x1p-50;    // section D

// Taking |v| makes a negative v move down too, and kAbsolute still moves the value when v is 0 and
// the relative part vanishes.
double push_down(double v) { return v - (std::fabs(v) * kOutward + kAbsolute); }
double push_up(double v) { return v + (std::fabs(v) * kOutward + kAbsolute); }
// An upper bound on a length from a rounded one (section D).
double longer(double v) { return v * (1.0 + kOutward); }

// What the filter's range asks of a sum of squares (filter.h, step 5).
bool squares_in_range(double squares) { return squares >= 0x1p-900 && squares <= 0x1p900; }

// ||v||^2 <= s (1 + 2 gamma) for the fast sum of squares s (section A).
double most_squares(const NormBounds& b, double squares) {
    return longer(squares * (1.0 + 2.0 * b.gamma));
}

// Bounds on Q(v) from its norm as the reference sums it (section B).
void squared_norm_bounds(const NormBounds& b, double norm, double squares, double& low,
                         double& high) {
    const double p = norm * norm;
    const double e = longer(4.0 * kUnitRoundoff * p +
                            b.gamma * b.window_sum * most_squares(b, squares)) +
                     kAbsolute;
    low = push_down(p - e);
    high = push_up(p + e);
}

}  // namespace

// Gamma is set negative first, so each early return leaves the bounds switched off, and train()
// attaches them only when gamma is at least 0. The flags and sums stay unset in that case and must
// not be read.
void start_norm_bounds(NormBounds& bounds, int ncodes, int npoints, const double* weights,
                       int width) {
    bounds.gamma = -1.0;
    bounds.window_sum = 0.0;
    bounds.step_sums = false;
    bounds.object_squares = 0.0;
    bounds.stale_count = 0;
    if (ncodes > kBoundedCodes || ncodes < 0 || npoints > kFilterPoints) return;
    const double window_sum = window_weight_sum(weights, width);
    // A width of 1 or less counts as 1: 100 values with width 5 give 100 + 10 + 2 = 112 terms,
    // with width 0 they give 104.
    const double terms = static_cast<double>(npoints) + 2.0 * (width > 1 ? width : 1) + 2.0;
    // The negated form also turns away a NaN window sum, which fails every comparison.
    if (!(npoints >= 1 && window_sum <= 0x1p60 && terms * kUnitRoundoff <= 0x1p-20)) return;
    // Clearing the flags is enough, because low and high are read for stale codes only.
    for (int k = 0; k < ncodes; ++k) bounds.stale[k] = false;
    bounds.window_sum = window_sum;
    bounds.gamma = 1.000001 * terms * kUnitRoundoff;
}

bool norm_interval(const NormBounds& b, int k, double squares, double& low, double& high) {
    if (!squares_in_range(squares)) return false;
    const double e = longer(b.gamma * b.window_sum * most_squares(b, squares)) + kAbsolute;
    const double least = push_down(b.low[k] - e);
    const double most = push_up(b.high[k] + e);
    // Widening can take the lower end to zero or below, as with low 1 and e 2, and no root is
    // taken then. NaN ends fail here too.
    if (!(least > 0.0 && most < HUGE_VAL)) return false;
    low = std::sqrt(least);
    high = std::sqrt(most);
    return true;
}

// The code's values have already moved when update_neighbourhood calls this, so squares[k] and
// dots[k] must still describe them before the move. That is why step_sums is cleared once the
// update ends.
bool bound_moved_code(NormBounds& b, int k, double rate, double code_norm, double object_norm) {
    if (!b.step_sums || !(rate >= 0.0 && rate <= 1.0)) return false;
    const double cs = b.squares[k];
    const double xs = b.object_squares;
    if (!squares_in_range(cs) || !squares_in_range(xs)) return false;
    double c_low, c_high;
    // A stale code continues from its previous interval, since its entry in code_acors is out of
    // date.
    if (b.stale[k]) {
        c_low = b.low[k];
        c_high = b.high[k];
    } else {
        if (!(code_norm > 0.0 && code_norm < HUGE_VAL)) return false;
        squared_norm_bounds(b, code_norm, cs, c_low, c_high);
    }
    if (!(object_norm > 0.0 && object_norm < HUGE_VAL)) return false;
    double x_low, x_high;
    squared_norm_bounds(b, object_norm, xs, x_low, x_high);

    const double x_length = longer(std::sqrt(most_squares(b, xs)));
    const double c_length = longer(std::sqrt(most_squares(b, cs)));
    const double reach = longer(b.window_sum * x_length * c_length);  // T
    const double dot = b.dots[k];
    const double dot_error = longer(b.gamma * reach);
    const double a = 1.0 - rate;
    // For rate 0.25 the weights are 0.5625, 0.375 and 0.0625, which add up to 1.
    const double aa = a * a;
    const double ab2 = 2.0 * (a * rate);
    const double bb = rate * rate;
    const double lo = aa * c_low + ab2 * (dot - dot_error) + bb * x_low;
    const double hi = aa * c_high + ab2 * (dot + dot_error) + bb * x_high;
    // The lower end can be negative and larger in size than the upper one.
    const double most_c = std::fabs(c_low) > std::fabs(c_high) ? std::fabs(c_low) : std::fabs(c_high);
    const double most_x = std::fabs(x_low) > std::fabs(x_high) ? std::fabs(x_low) : std::fabs(x_high);
    const double magnitude = aa * most_c + ab2 * (std::fabs(dot) + dot_error) + bb * most_x;
    const double spread = longer(a * c_length + rate * x_length);  // H
    const double gap = longer(3.0 * kUnitRoundoff * (spread + x_length + c_length)) + kAbsolute;
    const double drift = longer(b.window_sum * (2.0 * spread * gap + gap * gap));  // D
    const double slack = longer(32.0 * kUnitRoundoff * magnitude) + drift + kAbsolute;
    const double low = push_down(lo - slack);
    const double high = push_up(hi + slack);
    // Nothing is stored before this last test, so a refusal leaves the old interval and flag
    // intact.
    if (!(std::fabs(low) < HUGE_VAL && std::fabs(high) < HUGE_VAL)) return false;
    b.low[k] = low;
    b.high[k] = high;
    // Counting only the change to stale keeps repeated moves from counting twice; make_norms_exact
    // skips its scan when the count is 0.
    if (!b.stale[k]) {
        b.stale[k] = true;
        ++b.stale_count;
    }
    return true;
}

void mark_exact(NormBounds& b, int k) {
    // Codes that were never stale arrive here too, and must not lower the count.
    if (!b.stale[k]) return;
    b.stale[k] = false;
    --b.stale_count;
}

}  // namespace similarity
}  // namespace kelvara
