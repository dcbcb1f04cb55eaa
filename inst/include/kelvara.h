/* kelvara: weighted cross-correlation similarity and self-organising maps, the exported interface. */
#ifndef KELVARA_H
#define KELVARA_H

/* The only symbols the shared object exports; everything else is hidden. */
#if defined(_WIN32)
#define KELVARA_API __declspec(dllexport)
#else
#define KELVARA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel, arguments by value: inner product, weighted cross-correlation sum S(x, y)
 * and weighted autocorrelation norm A(x) = sqrt(S(x, x)). weights[k] weighs lag k for
 * 1 <= k <= width - 1; weights[0] is never read, nor is weights at all when width <= 1. */
KELVARA_API double wcc_corr(const double* x, const double* y, int npoints);
KELVARA_API double wcc_crosscorr(const double* x, const double* y, int npoints,
                                 const double* weights, int width);
KELVARA_API double wcc_autocorr(const double* x, int npoints, const double* weights, int width);

/* Host entry points (R's .C convention): every argument a pointer, results written in place. */
KELVARA_API void wccdist(const double* x, const double* y, const int* npoints,
                         const double* weights, const int* width, double* result);
KELVARA_API void wacdist(const double* x, const int* npoints, const double* weights,
                         const int* width, double* result);
KELVARA_API void wacdists(const double* patterns, const int* n, const int* npoints,
                          const double* weights, const int* width, double* results);
KELVARA_API void wccassign(const double* data, const double* data_acors, const double* codes,
                           const double* code_acors, const int* width, const double* weights,
                           int* winners, double* best_wcc, const int* nobj, const int* npoints,
                           const int* ncodes);

/* Trainers: unsupervised online map, and supervised XY-fused maps with a Euclidean or a
 * thresholded-mismatch distance on the Y block. */
KELVARA_API void WCC_onlineSOM(const double* data, double* codes, const double* unitdist,
                               const double* alphas, const double* radius, const int* width,
                               const double* weights, double* data_acors, double* code_acors,
                               double* changes, const int* nobj, const int* npoints,
                               const int* ncodes, const int* niter);
KELVARA_API void WCCXYF_Eucl(const double* xdata, const double* ydata, double* xcodes,
                             double* ycodes, const double* unitdist, const double* alphas,
                             const double* radius, const double* xweight, const int* width,
                             const double* weights, double* data_acors, double* code_acors,
                             double* changes, double* xdists, double* ydists, const int* nobj,
                             const int* npx, const int* npy, const int* ncodes, const int* niter);
KELVARA_API void WCCXYF_Tani(const double* xdata, const double* ydata, double* xcodes,
                             double* ycodes, const double* unitdist, const double* alphas,
                             const double* radius, const double* xweight, const int* width,
                             const double* weights, double* data_acors, double* code_acors,
                             double* changes, double* xdists, double* ydists, const int* nobj,
                             const int* npx, const int* npy, const int* ncodes, const int* niter);

#ifdef __cplusplus
}
#endif

#endif
