// The scalar reference kernel, written exactly in the order of additions the results are defined by.
#include "kernel.h"

#include <cmath>
#include <cstddef>

namespace kelvara {
namespace similarity {

double corr_scalar(const double* x, const double* y, int npoints) {
    double sum = 0.0;
    for (std::ptrdiff_t i = 0; i < npoints; ++i) sum = sum + x[i] * y[i];
    return sum;
}

// One loop per lag; the forward and backward sums advance together but stay two separate chains.
double crosscorr_scalar(const double* x, const double* y, int npoints, const double* weights,
                        int width) {
    double total = corr_scalar(x, y, npoints);
    for (int lag = 1; lag < width; ++lag) {
        const std::ptrdiff_t overlap = static_cast<std::ptrdiff_t>(npoints) - lag;
        double forward = 0.0;
        double backward = 0.0;
        for (std::ptrdiff_t j = 0; j < overlap; ++j) {
            forward = forward + x[j] * y[j + lag];
            backward = backward + x[j + lag] * y[j];
        }
        total = total + forward * weights[lag];
        total = total + backward * weights[lag];
    }
    return total;
}

double autocorr_scalar(const double* x, int npoints, const double* weights, int width) {
    double s = corr_scalar(x, x, npoints);
    for (int lag = 1; lag < width; ++lag) {
        const std::ptrdiff_t overlap = static_cast<std::ptrdiff_t>(npoints) - lag;
        double lagged = 0.0;
        for (std::ptrdiff_t j = 0; j < overlap; ++j) lagged = lagged + x[j] * x[j + lag];
        const double p = lagged * weights[lag];
        s = s + (p + p);
    }
    return std::sqrt(s);
}

}  // namespace similarity
}  // namespace kelvara
