// Weighted cross-correlation kernel: the plain scalar reference that every faster path must match bit for bit.
#ifndef KELVARA_SIMILARITY_KERNEL_H
#define KELVARA_SIMILARITY_KERNEL_H

// Results are defined by IEEE arithmetic: NaN and infinities flow through, every operation is
// rounded as written. -ffast-math (or -Ofast) would break both, whatever the build's own flags.
#if defined(__FAST_MATH__)
#error "kelvara must not be compiled with -ffast-math or -Ofast: its results would no longer be exact"
#endif

namespace kelvara {
namespace similarity {

// Sum of x[i] * y[i] for i = 0 ... npoints - 1, added in ascending order from 0.0.
// npoints <= 0 gives 0.0.
double corr_scalar(const double* x, const double* y, int npoints);

// Weighted cross-correlation sum S(x, y) = x' W y, W the symmetric band matrix with 1 on the
// diagonal and weights[k] on the k-th off-diagonals, 1 <= k <= width - 1.
// Order of operations (fixed, because it decides the rounded result): the lag-0 sum as in
// corr_scalar; then for each lag k ascending, the forward sum (x[j] * y[j + k]) and the backward
// sum (x[j + k] * y[j]) are each accumulated over j ascending from 0.0, and added to the total one
// after the other as forward * weights[k], then backward * weights[k]. Lags whose overlap is empty
// still add 0.0 * weights[k]. weights is not read when width <= 1, and weights[0] never.
double crosscorr_scalar(const double* x, const double* y, int npoints, const double* weights,
                        int width);

// Weighted autocorrelation norm A(x) = sqrt(x' W x): s = sum of x[i]^2, then for each lag k
// ascending p = (sum of x[j] * x[j + k]) * weights[k] and s = s + (p + p). A negative s (weights
// that are not positive semi-definite) gives NaN.
double autocorr_scalar(const double* x, int npoints, const double* weights, int width);

}  // namespace similarity
}  // namespace kelvara

#endif
