// The filter of the winner searches: fast similarities with a proven error bound pick the few
// codes that can win, and only those get the exact sum.
//
// With W the band matrix of the lag weights, S(x, c) = x' W c = y . c for y = W x: once y is
// formed for an object (banded_product), a code costs npoints multiply-adds (fast_dots) instead
// of npoints * (2 width - 1). The fast similarity g = fl(fl(y . c) / d), with d = fl(A_c * A_x)
// the reference's own divisor (the norms as passed), differs from the reference's
// s = fl(S_ref / d) by at most
//   margin(c) = 2.5 N u Wsum r_x r_c + 2^-60,
// u = 2^-53, N = npoints + 2 width + 2, Wsum = 1 + 2 (|w_1| + ... + |w_{width-1}|) and
// r_v = ||v||_2 / A_v, whenever the pair is in range (below). Proof, with T = |x|' |W| |c| and
// gamma(m) = m u / (1 - m u) (N u <= 2^-20, so gamma(N) <= 1.000001 N u):
//  1. The reference: each product x[j] c[j + k] (weight w_k) passes through one multiplication,
//     at most npoints - 1 additions of its lag sum, one multiplication by w_k and at most
//     2 width - 2 additions of the total: |S_ref - S| <= gamma(npoints + 2 width) T.
//  2. The fast path: y[i] is x[i] plus width - 1 terms w_k (x[i - k] + x[i + k]), each rounded
//     at most width + 1 times; the dot, in any order, rounds each y^[i] c[i] at most npoints
//     times more. So every term of S comes out with at most npoints + width + 1 roundings:
//     |S^ - S| <= gamma(npoints + width + 1) T.
//  3. T <= || |W| ||_2 ||x||_2 ||c||_2 <= Wsum ||x||_2 ||c||_2 (for a symmetric matrix the
//     2-norm is at most the largest row sum), and |S_ref|, |S^| <= (1 + gamma(N)) T.
//  4. Each division rounds once: |s - g| <= (|S_ref - S^| + u |S_ref| + u |S^|) / d
//     <= 2 gamma(N) T / d (1 + 2u) <= 2.0001 N u Wsum r_x r_c, as d >= A_c A_x (1 - u).
//     The + 2 of N takes up the quotients' roundings: by steps 1 and 3, u |S_ref| <=
//     u (1 + gamma(N)) T and gamma(npoints + 2 width) + u (1 + gamma(N)) <= gamma(npoints +
//     2 width + 1), as gamma(m + 1) - gamma(m) >= u (1 + (2m + 1) u); likewise u |S^| with
//     step 2's gamma(npoints + width + 1) gives at most gamma(npoints + width + 2); both are at
//     most gamma(N).
//     r_x, r_c, Wsum and the margin itself are computed with rounding (relative errors below
//     (npoints + width + 4) u, far below 0.01); with the rounding of g +- margin (at most
//     2u (|g| + margin), |g| <= 1.0001 Wsum r_x r_c) that stays below 0.4 N u Wsum r_x r_c,
//     since N >= 6. 2.0001 + 0.4 < 2.5.
//  5. In range means: 2^-900 <= ||v||^2 <= 2^900 for object and code, 0 < A_v, r_v <= 2^100,
//     d >= 2^-400 and Wsum <= 2^60. Then no partial sum of either path overflows (each is at
//     most 1.02 T < 2^961), and gradual underflow, which adds at most 2^-1075 to a rounded
//     product or quotient (sums that underflow are exact), moves s or g by less than 2^-160:
//     the 2^-60 covers it.
// So hi = g + margin >= s >= g - margin = lo, rounded as computed. A code whose hi is below the
// largest lo of the object's codes has a similarity below another code's and cannot win; one
// whose hi is at most the search's start value cannot pass its strict test. Every other code is
// a finalist, and the finalists' exact similarities are compared in code order with the search's
// own start value and test: the winner and its similarity are the reference's, ties included.
// A code out of range gets an infinite margin (always a finalist); an object out of range, or a
// call whose window is, takes the search without the filter.
#ifndef KELVARA_SIMILARITY_FILTER_H
#define KELVARA_SIMILARITY_FILTER_H

#include "dispatch.h"
#include "norm_bounds.h"

namespace kelvara {
namespace similarity {

// Patterns of at most this many points use the filter: W x of one object, and of a batch of
// objects up to this many values, lives in a stack buffer.
constexpr int kFilterPoints = 8192;

// Searches among fewer codes go without the filter: the one or two exact sums that the filter
// leaves would cost about as much as the sums it saves.
constexpr int kFilterLeastCodes = 8;

// Finalists kept per object; an object with more codes near its best takes the search without
// the filter.
constexpr int kMaxFinalists = 16;

// 2.5 N u Wsum for the call, times margin_scale (1.0; tests shrink it to show that the margin is
// needed), or -1.0 when the call's window and length are out of the filter's range. A width of 1
// or less is lag 0 alone (W = I, y = x exactly), and the bound holds as for width 1.
double margin_scale_of_call(int npoints, const double* weights, int width, double margin_scale);

// Wsum = 1 + 2 (|w_1| + ... + |w_{width-1}|), summed in that order.
double window_weight_sum(const double* weights, int width);

// The margin of a pair in range: factor * ratio + 2^-60, factor the call's scale times the
// object's ratio, ratio the code's (or a bound on it).
double margin_of(double factor, double ratio);

// Whether d = fl(A_c * A_x), the divisor of a similarity, is in the filter's range.
bool divisor_in_range(double divisor);

// ||v||_2 / A_v from the sum of squares of v's values and its norm as passed, or +infinity when
// the pattern is out of range.
double norm_ratio(double squares, double norm);

// The codes that can still win one object's search, in code order, with the largest lower bound
// seen so far.
struct Finalists {
    double start;   // the search's start value: a similarity must exceed it
    double floor;   // the largest g - margin so far
    int count;
    bool overflow;  // more than kMaxFinalists: the finalists are incomplete
    int code[kMaxFinalists];
    double high[kMaxFinalists];
};

Finalists no_finalists(double start);

// Screens code `code` with fast similarity g and margin: drops it, or keeps it and drops the
// kept codes that its lower bound rules out. A NaN g or margin keeps the code.
void screen(Finalists& finalists, int code, double g, double margin);

// screen with the similarity's bounds given: low <= s <= high (NaN keeps the code).
void screen_bounds(Finalists& finalists, int code, double low, double high);

// The fast sums of every code against each of `objects` products (W x of an object, npoints
// apart, as banded_product leaves them), kCodeBatch codes at a time through fast_dots, screened
// into finalists[o]: code j's margin is factors[o] * its ratio + 2^-60, with factors[o] = the
// call's scale times object o's ratio, and +infinity where the divisor code_acors[j] * norms[o]
// is out of range.
void screen_codes(const KernelTable& kernels, const double* products, int objects,
                  const double* codes, const double* code_acors, int ncodes, int npoints,
                  const double* norms, const double* factors, Finalists* finalists);

// screen_codes for one object (W x in product, its norm and factor) whose codes may be stale
// (norm_bounds.h): a stale code is screened with the bounds of its similarity over its norm's
// interval (or kept, when the interval is out of range). Every code's fast sum and sum of squares
// stay in bounds for the update of the step.
void screen_codes_bounded(const KernelTable& kernels, const double* product, const double* codes,
                          const double* code_acors, NormBounds& bounds, int ncodes, int npoints,
                          double object_norm, double factor, Finalists& finalists);

// The exact norm of every stale finalist, into code_acors, before its exact similarity is summed.
void exact_finalist_norms(const KernelTable& kernels, const Finalists& finalists,
                          const double* codes, double* code_acors, NormBounds& bounds,
                          int npoints, const double* weights, int width);

// Code j becomes the best when its similarity s is strictly above the best so far: with the codes
// met in order, ties go to the lowest code, and a NaN similarity never wins.
inline void keep_if_better(double s, int j, double& best, int& found) {
    if (s > best) {
        best = s;
        found = j;
    }
}

// The finalists' exact similarities to object x (norm x_norm), S(x, code) / (code_acors[j] *
// x_norm), compared in code order from best (the search's start value): returns the winning code
// and leaves its similarity in best, or -1 when none exceeds the start.
int best_finalist(const KernelTable& kernels, const Finalists& finalists, const double* x,
                  double x_norm, const double* codes, const double* code_acors, int npoints,
                  const double* weights, int width, double& best);

// A filtered search that cannot decide: its object is out of the filter's range, or more codes
// than kMaxFinalists stay finalists. The caller then takes the search without the filter.
constexpr int kUndecided = -2;

// The end of one object's filtered search, its finalists screened: kUndecided when they
// overflowed, else best_finalist from best (the search's start value).
int decide_finalists(const KernelTable& kernels, const Finalists& finalists, const double* x,
                     double x_norm, const double* codes, const double* code_acors, int npoints,
                     const double* weights, int width, double& best);

// One object's whole filtered search, from start: W x, the fast sums of every code screened
// (screen_codes_bounded with bounds, whose stale finalists get their exact norms in code_acors
// first; screen_codes without), then decide_finalists. Returns the winner (or -1 when none
// exceeds start), its similarity in best, or kUndecided. The online trainer's search; the
// assignment screens a batch of objects together and decides each with decide_finalists.
int filtered_search(const KernelTable& kernels, const double* x, double x_norm,
                    const double* codes, double* code_acors, NormBounds* bounds, int ncodes,
                    int npoints, const double* weights, int width, double scale, double start,
                    double& best);

}  // namespace similarity
}  // namespace kelvara

#endif
