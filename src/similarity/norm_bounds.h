// Proven intervals for the norms of codes that an online trainer has moved, so that a moved code's
// norm is summed only when the filter (filter.h) cannot decide the search without it.
//
// Notation as in filter.h: u = 2^-53, N = npoints + 2 width + 2, gamma = 1.000001 N u (at least
// gamma(N), as N u <= 2^-20), Wsum the window's absolute sum, ||v|| the 2-norm, and
// Q(v) = v' W v the exact squared W-norm. A code that is "stale" carries [low, high] with
// low <= Q(c) <= high instead of its norm; code_acors holds the reference's norm
// A(c) = fl(sqrt(S_ref(c, c))) of every code that is not stale.
//
// A. The reference's norm from Q: S_ref(c, c) is a sum whose every term passes through at most N
//    roundings (as step 1 of filter.h), so |S_ref(c, c) - Q(c)| <= gamma |c|'|W||c|
//    <= gamma Wsum ||c||^2, plus at most 2^-1040 of gradual underflow for patterns in range. The
//    fast sum of squares s_c (fast_dots) is within gamma(npoints) ||c||^2, so
//    ||c||^2 <= s_c (1 + 2 gamma) with its rounding. Hence S_ref(c, c) lies in
//    [low - e, high + e] for e = gamma Wsum s_c (1 + 2 gamma) + 2^-990, computed and then moved
//    outward (below). A correctly rounded square root is monotone, so when low - e > 0,
//    A(c) lies in [fl(sqrt(low - e)), fl(sqrt(high + e))]; otherwise the norm is summed. The
//    divisor fl(A(c) A_x) then lies between the divisors of the two ends, and a rounded quotient
//    is monotone in its divisor: the reference's fl(S^ / d) lies between fl(S^ / d_low) and
//    fl(S^ / d_high). filter.h's margin, taken with the ratio ||c|| / A_low (at least the true
//    ratio), bounds the distance from there to s, so [min - margin, max + margin] holds s.
//
// B. Q of an exact norm: with A = fl(sqrt(S_ref)), S_ref = A^2 / (1 + d)^2 for |d| <= u, so
//    S_ref is within 3.001 u of fl(A A); with A, Q lies in
//    [P - E, P + E], P = fl(A A), E = 4 u P + gamma Wsum ||v||^2 + 2^-990. This serves the
//    object (its norm as passed, which the frame summed) and a code whose norm is exact.
//
// C. A move: c' = fl(fl(r fl(x - c)) + c) value by value (move_code), 0 <= r <= 1. With
//    a = 1 - r and b = r, the exact move is m = a c + b x and
//      Q(m) = a^2 Q(c) + 2 a b x'Wc + b^2 Q(x).
//    Q(c) and Q(x) lie in their intervals; x'Wc is within gamma T of the step's fast dot
//    S^ = y . c (filter.h steps 2 and 3, T = Wsum ||x|| ||c||). Every quantity there is formed
//    with at most ten roundings of terms no larger than
//    M = a^2 max(|low|, |high|) + 2 a b (|S^| + gamma T) + b^2 (P_x + E_x), so the computed
//    ends are within 16 u M of the exact ones (and the rounded a, a^2, 2 a b, b^2 within 3 u of
//    theirs, which 16 u M covers too): 32 u M + 2^-990 covers both.
//    Each value's rounding gives c'[i] = m[i] + e[i] with |e[i]| <= u |m[i]| + 2.0001 u b |x[i] -
//    c[i]| (plus 2^-1074 for a result below the normal range), so ||e|| <= u ||m|| +
//    2.0001 u b (||x|| + ||c||) + 2^-1060 <= E_b = 3 u (H + ||x|| + ||c||) + 2^-990 for
//    H = a ||c|| + b ||x|| >= ||m||. Then |Q(c') - Q(m)| = |2 m'We + e'We| <= Wsum (2 H E_b +
//    E_b^2) = D, for any symmetric W (no definiteness needed).
//    So Q(c') lies in [lo - 32 u M - D - 2^-990, hi + 32 u M + D + 2^-990] for the computed ends
//    lo, hi of the first line.
// D. Moving outward: every end is finally pushed by fl(|v| 2^-50 + 2^-990) away from the
//    interval, more than the few roundings (each at most u of its result) of the last steps that
//    formed it. Square roots, sums of squares and products of norms are taken up by a factor
//    1 + 2^-50 where an upper bound on a length is needed.
// In range: the object and the code pass the filter's range (their sums of squares within
//    [2^-900, 2^900], so every value is below 2^451 and every quantity above below 2^1000), the
//    rate is within [0, 1], and every end is finite; otherwise the norm is summed, as without the
//    bounds.
#ifndef KELVARA_SIMILARITY_NORM_BOUNDS_H
#define KELVARA_SIMILARITY_NORM_BOUNDS_H

namespace kelvara {
namespace similarity {

// Codes whose bounds a run keeps on the stack (train()'s frame): four doubles and a flag per
// code, 66 KB, and the XY-fused search 16 KB more for the upper ends of its similarities.
// Maps of more units take the exact norm of every moved code.
constexpr int kBoundedCodes = 2048;

// The bounds of a run's codes and what its last filtered search learned of each code.
struct NormBounds {
    double gamma;       // gamma of the call (above), negative when the bounds are not used
    double window_sum;  // Wsum
    bool step_sums;     // dots and squares hold the current step's fast sums of every code
    double object_squares;    // the step's object's sum of squares (banded_product)
    double dots[kBoundedCodes];     // the step's fast dot y . c of every code
    double squares[kBoundedCodes];  // and its sum of squares
    double low[kBoundedCodes];      // bounds on Q(c) of a stale code
    double high[kBoundedCodes];
    bool stale[kBoundedCodes];
    int stale_count;
};

// Sets up the bounds of a run of ncodes codes of npoints values (all exact at first); gamma stays
// negative (no bounds) for more than kBoundedCodes codes or a window out of the filter's range.
void start_norm_bounds(NormBounds& bounds, int ncodes, int npoints, const double* weights,
                       int width);

// The interval of the reference's norm A(c) of stale code k, from its sum of squares now
// (section A); false when the interval holds 0 or is not finite.
bool norm_interval(const NormBounds& bounds, int k, double squares, double& low, double& high);

// Code k, just moved at rate `rate` towards the step's object (norm object_norm), gets bounds on
// Q of its new values from the step's sums (section C) and becomes stale; code_norm is its norm
// before the move when it was not stale. False (nothing changed) when the move is out of range.
bool bound_moved_code(NormBounds& bounds, int k, double rate, double code_norm,
                      double object_norm);

// Marks code k exact (its norm just summed into code_acors).
void mark_exact(NormBounds& bounds, int k);

}  // namespace similarity
}  // namespace kelvara

#endif
