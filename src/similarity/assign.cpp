// The assignment of objects to their most similar codes, and the norms of many patterns.
#include "assign.h"

#include "dispatch.h"
#include "filter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvara {
namespace similarity {

// At width 1 a norm is a single chain of additions, which one pattern at a time would wait on:
// autocorr_many runs the chains of a batch of patterns side by side, each in the reference's order.
void norms_of(const KernelTable& kernels, const double* patterns, int count, int npoints,
              const double* weights, int width, double* results) {
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    if (width > 1) {
        for (int i = 0; i < count; ++i)
            results[i] = kernels.autocorr(patterns + i * length, npoints, weights, width);
        return;
    }
    constexpr int kBatch = 48;
    const double* batch[kBatch];
    // first + size never passes count, so the step cannot overflow
    for (int first = 0, size = 0; first < count; first += size) {
        size = count - first < kBatch ? count - first : kBatch;
        for (int i = 0; i < size; ++i) batch[i] = patterns + (first + i) * length;
        kernels.autocorr_many(batch, size, npoints, weights, width, results + first);
    }
}

namespace {

// Width 1: a batch of objects meets a batch of codes at a time, so that the kernel fills each
// block of codes' tile once for many objects. Each object keeps its running best while the
// batches of codes pass in order, so its codes are still compared in code order.
void assign_lag0(const KernelTable& kernels, const double* data, const double* data_acors,
                 const double* codes, const double* code_acors, int* winners, double* best_wcc,
                 int nobj, int npoints, int ncodes) {
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    double sums[kTiledObjects * kCodeBatch];
    double best[kTiledObjects];
    int found[kTiledObjects];
    // first + count never passes nobj or ncodes, so the steps cannot overflow
    for (int first = 0, objects = 0; first < nobj; first += objects) {
        objects = nobj - first < kTiledObjects ? nobj - first : kTiledObjects;
        for (int o = 0; o < objects; ++o) {
            best[o] = 0.0;
            found[o] = -1;
        }
        for (int code = 0, count = 0; code < ncodes; code += count) {
            count = ncodes - code < kCodeBatch ? ncodes - code : kCodeBatch;
            kernels.corr_objects_codes(data + first * length, objects, codes + code * length,
                                       count, npoints, sums);
            for (int o = 0; o < objects; ++o) {
                const double norm = data_acors[first + o];
                const double* row = sums + o * kCodeBatch;
                // the quotients first, in a loop of their own: a whole batch of codes, a loop
                // of known length into a local array, is one the compiler vectorises
                double similarities[kCodeBatch];
                if (count == kCodeBatch) {
                    for (int c = 0; c < kCodeBatch; ++c)
                        similarities[c] = row[c] / (code_acors[code + c] * norm);
                } else {
                    for (int c = 0; c < count; ++c)
                        similarities[c] = row[c] / (code_acors[code + c] * norm);
                }
                for (int c = 0; c < count; ++c)
                    keep_if_better(similarities[c], code + c, best[o], found[o]);
            }
        }
        for (int o = 0; o < objects; ++o) {
            winners[first + o] = found[o] + 1;
            best_wcc[first + o] = best[o];
        }
    }
}

// Codes at the end of the list that crosscorr_codes would take one at a time, lanes across lags:
// a last block of at most half a vector. crosscorr_objects meets them with whole vectors.
int lagwise_tail(const KernelTable& kernels, int ncodes) {
    const int rest = ncodes > 0 ? ncodes % kernels.block_patterns : 0;
    return 2 * rest <= kernels.lanes ? rest : 0;
}

}  // namespace

// Objects go in batches. Each object of a batch meets the leading codes (all but a lagwise tail)
// in blocks through crosscorr_codes; then each code of the tail meets the whole batch at once
// through crosscorr_objects. Either way every object compares its codes in code order.
void assign_without_filter(const KernelTable& kernels, const double* data,
                           const double* data_acors, const double* codes,
                           const double* code_acors, int width, const double* weights,
                           int* winners, double* best_wcc, int nobj, int npoints, int ncodes) {
    if (width <= 1) {
        assign_lag0(kernels, data, data_acors, codes, code_acors, winners, best_wcc, nobj,
                    npoints, ncodes);
        return;
    }
    const std::ptrdiff_t length = npoints > 0 ? npoints : 0;
    const int leading = ncodes - lagwise_tail(kernels, ncodes);
    double sums[kCodeBlock > kObjectBlock ? kCodeBlock : kObjectBlock];
    double best[kObjectBlock];
    int found[kObjectBlock];
    // first + count never passes nobj or ncodes, so the steps cannot overflow
    for (int first_object = 0, objects = 0; first_object < nobj; first_object += objects) {
        objects = nobj - first_object < kObjectBlock ? nobj - first_object : kObjectBlock;
        const double* batch = data + first_object * length;
        for (int o = 0; o < objects; ++o) {
            const double norm = data_acors[first_object + o];
            best[o] = 0.0;
            found[o] = -1;
            for (int first = 0, count = 0; first < leading; first += count) {
                count = leading - first < kCodeBlock ? leading - first : kCodeBlock;
                kernels.crosscorr_codes(batch + o * length, codes + first * length, count,
                                        npoints, weights, width, sums);
                for (int c = 0; c < count; ++c) {
                    const int j = first + c;
                    const double s = sums[c] / (code_acors[j] * norm);
                    keep_if_better(s, j, best[o], found[o]);
                }
            }
        }
        for (int j = leading; j < ncodes; ++j) {
            const double* code = codes + j * length;
            // A code equal bit for bit to the one before has the same sums: the kernel is a
            // function of its input bits. (wcc() passes a code twice, its norm once negated, to
            // learn every sum's sign from one call.)
            if (j == leading || std::memcmp(code, code - length, length * sizeof(double)) != 0)
                kernels.crosscorr_objects(code, batch, objects, npoints, weights, width, sums);
            for (int o = 0; o < objects; ++o) {
                const double s = sums[o] / (code_acors[j] * data_acors[first_object + o]);
                keep_if_better(s, j, best[o], found[o]);
            }
        }
        for (int o = 0; o < objects; ++o) {
            winners[first_object + o] = found[o] + 1;
            best_wcc[first_object + o] = best[o];
        }
    }
}

namespace {

// One batch of objects through the filter (filter.h): W x of each object into products, the fast
// sums of every block of codes screened object by object, then the exact similarity of each
// object's finalists, compared in code order from 0.0 as without the filter. An object out of the
// filter's range, or with too many finalists, takes the search without the filter.
void assign_batch_filtered(const KernelTable& kernels, const double* data,
                           const double* data_acors, const double* codes,
                           const double* code_acors, int width, const double* weights,
                           int* winners, double* best_wcc, int nobj, int npoints, int ncodes,
                           double scale, std::int64_t& exact_sums) {
    const std::ptrdiff_t n = npoints;
    double products[kFilterPoints];
    double norms[kObjectBatch];
    double factors[kObjectBatch];
    int objects[kObjectBatch];
    Finalists finalists[kObjectBatch];
    auto alone = [&](int o) {
        exact_sums += ncodes;
        assign_without_filter(kernels, data + o * n, data_acors + o, codes, code_acors, width,
                              weights, winners + o, best_wcc + o, 1, npoints, ncodes);
    };
    int slots = 0;
    for (int o = 0; o < nobj; ++o) {
        const double squares_of_object =
            kernels.banded_product(data + o * n, npoints, weights, width, products + slots * n);
        const double ratio = norm_ratio(squares_of_object, data_acors[o]);
        if (!(ratio < HUGE_VAL)) {
            alone(o);
            continue;
        }
        norms[slots] = data_acors[o];
        factors[slots] = scale * ratio;
        objects[slots] = o;
        finalists[slots] = no_finalists(0.0);
        ++slots;
    }
    if (slots > 0)
        screen_codes(kernels, products, slots, codes, code_acors, ncodes, npoints, norms,
                     factors, finalists);
    for (int slot = 0; slot < slots; ++slot) {
        const int o = objects[slot];
        const Finalists& f = finalists[slot];
        double best = 0.0;
        const int found = decide_finalists(kernels, f, data + o * n, data_acors[o], codes,
                                           code_acors, npoints, weights, width, best);
        if (found == kUndecided) {
            alone(o);
            continue;
        }
        exact_sums += f.count;
        winners[o] = found + 1;
        best_wcc[o] = best;
    }
}

}  // namespace

void assign_with_margin(const KernelTable& kernels, const double* data, const double* data_acors,
                        const double* codes, const double* code_acors, int width,
                        const double* weights, int* winners, double* best_wcc, int nobj,
                        int npoints, int ncodes, double margin_scale, std::int64_t* exact_sums) {
    std::int64_t exact = 0;
    const double scale = width > 1 && npoints <= kFilterPoints
                             ? margin_scale_of_call(npoints, weights, width, margin_scale)
                             : -1.0;
    if (!(scale >= 0.0) || ncodes < kFilterLeastCodes) {
        assign_without_filter(kernels, data, data_acors, codes, code_acors, width, weights,
                              winners, best_wcc, nobj, npoints, ncodes);
        if (exact_sums != nullptr && nobj > 0 && ncodes > 0)
            *exact_sums = static_cast<std::int64_t>(nobj) * ncodes;
        return;
    }
    const std::ptrdiff_t n = npoints;
    const int batch = kFilterPoints / npoints < kObjectBatch ? kFilterPoints / npoints
                                                              : kObjectBatch;
    // first + count never passes nobj, so the step cannot overflow
    for (int first = 0, count = 0; first < nobj; first += count) {
        count = nobj - first < batch ? nobj - first : batch;
        assign_batch_filtered(kernels, data + first * n, data_acors + first, codes, code_acors,
                              width, weights, winners + first, best_wcc + first, count, npoints,
                              ncodes, scale, exact);
    }
    if (exact_sums != nullptr) *exact_sums = exact;
}

void assign_to_codes(const KernelTable& kernels, const double* data, const double* data_acors,
                     const double* codes, const double* code_acors, int width,
                     const double* weights, int* winners, double* best_wcc, int nobj,
                     int npoints, int ncodes) {
    assign_with_margin(kernels, data, data_acors, codes, code_acors, width, weights, winners,
                       best_wcc, nobj, npoints, ncodes, 1.0, nullptr);
}

}  // namespace similarity
}  // namespace kelvara
