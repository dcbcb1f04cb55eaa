// The exported kernel functions and the similarity entry points the host calls through .C.
#include "kelvara.h"
#include "kernel.h"

#include <cstddef>

using kelvara::similarity::autocorr_scalar;
using kelvara::similarity::corr_scalar;
using kelvara::similarity::crosscorr_scalar;

extern "C" {

double wcc_corr(const double* x, const double* y, int npoints) {
    return corr_scalar(x, y, npoints);
}

double wcc_crosscorr(const double* x, const double* y, int npoints, const double* weights,
                     int width) {
    return crosscorr_scalar(x, y, npoints, weights, width);
}

double wcc_autocorr(const double* x, int npoints, const double* weights, int width) {
    return autocorr_scalar(x, npoints, weights, width);
}

// result[0] = S(x, y), the raw weighted cross-correlation sum (not divided by the norms).
void wccdist(const double* x, const double* y, const int* npoints, const double* weights,
             const int* width, double* result) {
    result[0] = crosscorr_scalar(x, y, *npoints, weights, *width);
}

void wacdist(const double* x, const int* npoints, const double* weights, const int* width,
             double* result) {
    result[0] = autocorr_scalar(x, *npoints, weights, *width);
}

// results[i] = A(pattern i) for the n patterns of length npoints stored one after another.
void wacdists(const double* patterns, const int* n, const int* npoints, const double* weights,
              const int* width, double* results) {
    const int count = *n;
    const int length = *npoints;
    const int lags = *width;
    for (int i = 0; i < count; ++i)
        results[i] = autocorr_scalar(patterns + static_cast<std::ptrdiff_t>(i) * length, length,
                                     weights, lags);
}

// Each object goes to the 1-based number of the code of highest similarity strictly above 0.0,
// ties to the lowest number; NaN never wins. No such code: winner 0 and similarity 0.0.
void wccassign(const double* data, const double* data_acors, const double* codes,
               const double* code_acors, const int* width, const double* weights, int* winners,
               double* best_wcc, const int* nobj, const int* npoints, const int* ncodes) {
    const int lags = *width;
    const int count = *nobj;
    const int length = *npoints;
    const int ncode = *ncodes;
    for (int i = 0; i < count; ++i) {
        const double* object = data + static_cast<std::ptrdiff_t>(i) * length;
        double best = 0.0;
        int found = -1;
        for (int j = 0; j < ncode; ++j) {
            const double* code = codes + static_cast<std::ptrdiff_t>(j) * length;
            const double s = crosscorr_scalar(object, code, length, weights, lags) /
                             (code_acors[j] * data_acors[i]);
            if (s > best) {
                best = s;
                found = j;
            }
        }
        winners[i] = found + 1;
        best_wcc[i] = best;
    }
}

}  // extern "C"
