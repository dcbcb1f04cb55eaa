// The filtered winner searches against the searches without the filter on the scalar row, bit for
// bit, on every row: near ties (duplicated codes, codes one ulp apart, objects halfway between
// two codes), norms that are NaN, zero, infinite or negative, extreme scales, and mixed-sign
// data under windows close to the edge of positive definiteness. A margin shrunk to nothing
// gives other winners on near ties: the margin is what keeps them.
#include "assign.h"
#include "dispatch.h"
#include "filter.h"
#include "host_standin.h"
#include "lanes8_row.h"
#include "row_cases.h"
#include "same_bits.h"
#include "norm_bounds.h"
#include "trainers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using kelvara::similarity::Isa;
using kelvara::similarity::KernelTable;
namespace ks = kelvara::similarity;
using kelvara::testing_support::same;
using kelvara::testing_support::RowCase;
using kelvara::testing_support::RowCaseTest;
using kelvara::testing_support::row_name;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Objects and codes of one length, their norms as the scalar row computes them, and a window.
struct Set {
    int nobj, npoints, ncodes, width;
    std::vector<double> data, codes, weights, data_acors, code_acors;

    double* object(int i) { return data.data() + static_cast<std::ptrdiff_t>(i) * npoints; }
    double* code(int j) { return codes.data() + static_cast<std::ptrdiff_t>(j) * npoints; }
    void renorm() {
        ks::norms_of(ks::kScalarKernels, data.data(), nobj, npoints, weights.data(), width,
                     data_acors.data());
        ks::norms_of(ks::kScalarKernels, codes.data(), ncodes, npoints, weights.data(), width,
                     code_acors.data());
    }
};

// Peaks a few points wide at random places on a noisy baseline; each code is the mean of two
// objects, as codes of a trained map are means of their objects. Triangular weights.
Set peak_set(int nobj, int npoints, int ncodes, int width, std::uint64_t seed) {
    Set s{nobj, npoints, ncodes, width, {}, {}, {}, {}, {}};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    s.data.resize(static_cast<std::size_t>(nobj) * npoints);
    for (int i = 0; i < nobj; ++i) {
        const double at = unit(rng) * npoints, spread = 1.0 + 3.0 * unit(rng);
        for (int m = 0; m < npoints; ++m)
            s.object(i)[m] = std::exp(-0.5 * (m - at) * (m - at) / (spread * spread)) +
                             0.05 * unit(rng);
    }
    s.codes.resize(static_cast<std::size_t>(ncodes) * npoints);
    for (int j = 0; j < ncodes; ++j) {
        const int a = static_cast<int>(rng() % nobj), b = static_cast<int>(rng() % nobj);
        for (int m = 0; m < npoints; ++m)
            s.code(j)[m] = 0.5 * (s.object(a)[m] + s.object(b)[m]);
    }
    s.weights.resize(width > 1 ? width : 1);
    s.weights[0] = kNaN;  // never read
    for (int k = 1; k < width; ++k) s.weights[k] = 1.0 - static_cast<double>(k) / width;
    s.data_acors.resize(nobj);
    s.code_acors.resize(ncodes);
    s.renorm();
    return s;
}

// Code 1 a copy of code 0, code 3 code 2 one ulp apart at one position, code 5 code 4 scaled by
// one ulp; object 0 equal to code 0, object 1 to code 2, object 2 halfway between codes 6 and 7.
void add_near_ties(Set& s) {
    const int n = s.npoints;
    for (int m = 0; m < n; ++m) {
        s.code(1)[m] = s.code(0)[m];
        s.code(3)[m] = s.code(2)[m];
        s.code(5)[m] = s.code(4)[m] * (1.0 + std::ldexp(1.0, -52));
        s.object(0)[m] = s.code(0)[m];
        s.object(1)[m] = s.code(2)[m];
        s.object(2)[m] = 0.5 * (s.code(6)[m] + s.code(7)[m]);
    }
    s.code(3)[n / 2] = std::nextafter(s.code(3)[n / 2], kInf);
    s.renorm();
}

struct Outcome {
    std::vector<int> winners;
    std::vector<double> best;
};

Outcome assign(const KernelTable& row, const Set& s, double margin_scale) {
    Outcome out{std::vector<int>(s.nobj, -9), std::vector<double>(s.nobj, -9.0)};
    if (margin_scale < 0.0)
        ks::assign_without_filter(row, s.data.data(), s.data_acors.data(), s.codes.data(),
                                  s.code_acors.data(), s.width, s.weights.data(),
                                  out.winners.data(), out.best.data(), s.nobj, s.npoints,
                                  s.ncodes);
    else
        ks::assign_with_margin(row, s.data.data(), s.data_acors.data(), s.codes.data(),
                               s.code_acors.data(), s.width, s.weights.data(), out.winners.data(),
                               out.best.data(), s.nobj, s.npoints, s.ncodes, margin_scale,
                               nullptr);
    return out;
}

// The objects whose winner or similarity differ between the two outcomes.
int differences(const Outcome& a, const Outcome& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.winners.size(); ++i)
        if (a.winners[i] != b.winners[i] || !same(a.best[i], b.best[i])) ++count;
    return count;
}

// Unit distances of a map with six columns, Euclidean between unit centres.
std::vector<double> map_of_six_columns(int ncodes) {
    std::vector<double> unitdist(static_cast<std::size_t>(ncodes) * ncodes);
    for (int a = 0; a < ncodes; ++a)
        for (int b = 0; b < ncodes; ++b)
            unitdist[a * ncodes + b] = std::hypot(a / 6 - b / 6, a % 6 - b % 6);
    return unitdist;
}

// The values that differ in their bits between two trainers' outputs of one size.
int differing(const std::vector<double>& got, const std::vector<double>& expected) {
    int count = got.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
        count += !same(got[i], expected[i]);
    return count;
}

using FilterRowTest = RowCaseTest;

INSTANTIATE_TEST_SUITE_P(All, FilterRowTest,
                         testing::ValuesIn(kelvara::testing_support::kernel_rows()), row_name);

// Norms first ... first + 4 made NaN, zero, infinite, negative and tiny.
void spoil_norms(std::vector<double>& norms, int first) {
    norms[first] = kNaN;
    norms[first + 1] = 0.0;
    norms[first + 2] = kInf;
    norms[first + 3] = -norms[first + 3];
    norms[first + 4] = 1e-300;
}

// Changes to a near-tied set, each a way in which the filter's range or its ties are tested.
const struct Variant {
    const char* name;
    std::function<void(Set&)> change;
} kVariants[] = {
    {"near ties", [](Set&) {}},
    {"bad code norms", [](Set& s) { spoil_norms(s.code_acors, 8); }},
    {"bad object norms", [](Set& s) { spoil_norms(s.data_acors, 3); }},
    {"zero code and object",
     [](Set& s) {
         for (int m = 0; m < s.npoints; ++m) s.code(9)[m] = s.object(3)[m] = 0.0;
         s.renorm();
     }},
    {"infinite and NaN values",
     [](Set& s) {
         s.code(10)[s.npoints - 1] = kInf;
         s.code(11)[0] = kNaN;
         s.object(4)[1] = -kInf;
         s.renorm();
     }},
    {"a code's norm from another code",
     [](Set& s) { s.code_acors[12] = s.code_acors[13] * 0.999999999; }},
};

// Scales of all values: tiny and huge ones leave the filter's range (the search goes without
// it), the others stay inside.
const double kScales[] = {1.0, 1e-200, 1e-130, 1e100, 1e140, 1e200};

TEST_P(FilterRowTest, AssignmentMatchesTheSearchWithoutFilter) {
    struct Shape {
        int nobj, npoints, ncodes, width;
    };
    const Shape shapes[] = {{40, 61, 14, 2},  {40, 61, 64, 5},  {70, 300, 65, 20},
                            {20, 130, 130, 9}, {33, 97, 16, 97}, {9, 40, 20, 45}};
    std::uint64_t seed = 1;
    for (const Shape& shape : shapes)
        for (const Variant& variant : kVariants)
            for (double scale : kScales) {
                Set s = peak_set(shape.nobj, shape.npoints, shape.ncodes, shape.width, seed++);
                add_near_ties(s);
                if (scale != 1.0) {
                    for (double& v : s.data) v *= scale;
                    for (double& v : s.codes) v *= scale;
                    s.renorm();
                }
                variant.change(s);
                SCOPED_TRACE(std::string(variant.name) + ", npoints " +
                             std::to_string(shape.npoints) + ", codes " +
                             std::to_string(shape.ncodes) + ", width " +
                             std::to_string(shape.width) + ", scale " + std::to_string(scale));
                const Outcome expected = assign(ks::kScalarKernels, s, -1.0);
                const Outcome got = assign(row(), s, 1.0);
                for (int i = 0; i < s.nobj; ++i) {
                    EXPECT_EQ(got.winners[i], expected.winners[i]) << "object " << i;
                    EXPECT_PRED2(same, got.best[i], expected.best[i]) << "object " << i;
                }
            }
}

// Mixed-sign patterns that a window near the edge of positive definiteness almost annihilates
// (alternating signs under weights[1] near 1/2): the norms are small against the values, so
// ||x|| / A(x) is large and so is the margin, which must still hold.
TEST_P(FilterRowTest, AssignmentHoldsNearTheEdgeOfPositiveDefiniteness) {
    for (double w1 : {0.45, 0.49, 0.499, 0.4999}) {
        Set s = peak_set(50, 120, 40, 2, 77);
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (int i = 0; i < s.nobj; ++i)
            for (int m = 0; m < s.npoints; ++m) s.object(i)[m] = (m % 2 ? -1.0 : 1.0) + noise(rng);
        for (int j = 0; j < s.ncodes; ++j)
            for (int m = 0; m < s.npoints; ++m) s.code(j)[m] = (m % 2 ? -1.0 : 1.0) + noise(rng);
        s.weights[1] = w1;
        add_near_ties(s);
        const Outcome expected = assign(ks::kScalarKernels, s, -1.0);
        const Outcome got = assign(row(), s, 1.0);
        EXPECT_EQ(differences(got, expected), 0) << "weights[1] " << w1;
    }
}

// Codes a hair apart: every object has several codes whose similarities differ by less than the
// fast sums' error. The proven margin keeps them all; none at all (scale 0, only the absolute
// 2^-60 left) lets the fast sums decide, and they decide differently on some objects.
TEST_P(FilterRowTest, ShrunkenMarginGivesOtherWinners) {
    Set s = peak_set(200, 400, 48, 20, 9);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> hair(-4e-16, 4e-16);
    for (int j = 1; j < s.ncodes; ++j)
        for (int m = 0; m < s.npoints; ++m) s.code(j)[m] = s.code(0)[m] * (1.0 + hair(rng));
    for (int i = 0; i < s.nobj; ++i)
        for (int m = 0; m < s.npoints; ++m) s.object(i)[m] = s.code(0)[m] * (1.0 + 1e3 * hair(rng));
    s.renorm();
    const Outcome expected = assign(ks::kScalarKernels, s, -1.0);
    EXPECT_EQ(differences(assign(row(), s, 1.0), expected), 0);
    EXPECT_GT(differences(assign(row(), s, 0.0), expected), 0);
}

// The filter does its work: on peaks with codes as means of objects, most similarities are never
// summed exactly.
TEST_P(FilterRowTest, MostExactSumsAreSkipped) {
    const Set s = peak_set(100, 200, 64, 5, 4);
    std::vector<int> winners(s.nobj);
    std::vector<double> best(s.nobj);
    std::int64_t exact = -1;
    ks::assign_with_margin(row(), s.data.data(), s.data_acors.data(), s.codes.data(),
                           s.code_acors.data(), s.width, s.weights.data(), winners.data(),
                           best.data(), s.nobj, s.npoints, s.ncodes, 1.0, &exact);
    EXPECT_GE(exact, s.nobj);
    EXPECT_LT(exact, s.nobj * s.ncodes / 10);
}

// Patterns longer than the filter's buffer, and calls with fewer codes than the filter serves,
// go without it: still the same results.
TEST_P(FilterRowTest, AssignmentOutsideTheFilterMatches) {
    for (const auto& shape : {std::make_pair(ks::kFilterPoints + 3, 9), std::make_pair(50, 7),
                              std::make_pair(50, 1)}) {
        Set s = peak_set(5, shape.first, shape.second, 6, 21);
        const Outcome expected = assign(ks::kScalarKernels, s, -1.0);
        EXPECT_EQ(differences(assign(row(), s, 1.0), expected), 0) << shape.first;
    }
}

// The fast sums themselves: W x and the dot products within the bounds their contract states,
// against sums in long double, on every shape of the groups of objects and codes.
TEST_P(FilterRowTest, FastSumsStayWithinTheirBounds) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double unit = std::ldexp(1.0, -53);
    for (int n : {1, 2, 3, 7, 8, 9, 33, 100}) {
        for (int width : {2, 3, 9, 120}) {
            std::vector<double> x(n), product(n, kNaN), weights(width);
            for (double& v : x) v = u(rng);
            for (double& w : weights) w = u(rng);
            const double squares = row().banded_product(x.data(), n, weights.data(), width,
                                                         product.data());
            long double exact_squares = 0;
            for (int i = 0; i < n; ++i) {
                long double exact = x[i], bound = std::fabs(x[i]);
                for (int k = 1; k < width && k < n; ++k) {
                    const long double pair = (i >= k ? x[i - k] : 0.0) + (i + k < n ? x[i + k] : 0.0);
                    exact += weights[k] * pair;
                    bound += std::fabs(weights[k]) *
                             ((i >= k ? std::fabs(x[i - k]) : 0.0) + (i + k < n ? std::fabs(x[i + k]) : 0.0));
                }
                const double gamma = (width + 1) * unit / (1 - (width + 1) * unit);
                EXPECT_LE(std::fabs(product[i] - exact), gamma * bound)
                    << "npoints " << n << ", width " << width << ", i " << i;
                exact_squares += static_cast<long double>(x[i]) * x[i];
            }
            EXPECT_LE(std::fabs(squares - exact_squares), 2 * n * unit * exact_squares);
        }
        for (int nobjects : {1, 2, 4, 5, 9, ks::kObjectBatch}) {
            for (int ncodes : {1, 3, 4, 6, 7, 13, ks::kCodeBatch}) {
                std::vector<double> objects(static_cast<std::size_t>(nobjects) * n),
                    codes(static_cast<std::size_t>(ncodes) * n);
                for (double& v : objects) v = u(rng);
                for (double& v : codes) v = u(rng);
                std::vector<double> sums(static_cast<std::size_t>(ks::kObjectBatch) * ks::kCodeBatch,
                                         kNaN);
                std::vector<double> squares(ks::kCodeBatch, kNaN);
                row().fast_dots(objects.data(), nobjects, codes.data(), ncodes, n, sums.data(),
                                nobjects % 2 ? squares.data() : nullptr);
                const double gamma = n * unit / (1 - n * unit);
                for (int c = 0; c < ncodes; ++c) {
                    const double* code = codes.data() + c * n;
                    for (int o = 0; o < nobjects; ++o) {
                        const double* object = objects.data() + o * n;
                        long double exact = 0, bound = 0;
                        for (int i = 0; i < n; ++i) {
                            exact += static_cast<long double>(object[i]) * code[i];
                            bound += std::fabs(static_cast<long double>(object[i]) * code[i]);
                        }
                        EXPECT_LE(std::fabs(sums[o * ks::kCodeBatch + c] - exact), gamma * bound)
                            << "npoints " << n << ", objects " << nobjects << ", codes " << ncodes
                            << ", object " << o << ", code " << c;
                    }
                    if (nobjects % 2) {
                        long double exact = 0;
                        for (int i = 0; i < n; ++i) exact += static_cast<long double>(code[i]) * code[i];
                        EXPECT_LE(std::fabs(squares[c] - exact), gamma * exact) << "code " << c;
                    }
                }
            }
        }
    }
}

// The online trainer through the filter against the scalar row's trainer without it, from codes
// that start as duplicated objects (each object twice), so that the early steps are all near ties.
TEST_P(FilterRowTest, OnlineTrainerMatchesTheSearchWithoutFilter) {
    for (int width : {1, 2, 7, 30}) {
        Set s = peak_set(60, 90, 36, width, 40 + width);
        for (int j = 0; j < s.ncodes; ++j)
            for (int m = 0; m < s.npoints; ++m) s.code(j)[m] = s.object(j / 2)[m];
        const std::vector<double> unitdist = map_of_six_columns(s.ncodes);
        auto run = [&](const KernelTable& row, double margin_scale) {
            std::vector<double> codes = s.codes, data_acors(s.nobj), code_acors(s.ncodes),
                                changes(3);
            const double alphas[] = {0.3, 0.02}, radius = 2.5;
            const int niter = 3;
            kelvara::standin::reset(8);
            kelvara::training::train_with_margin(
                kelvara::training::online_run(row, s.data.data(), codes.data(), unitdist.data(),
                                              alphas, &radius, &s.width, s.weights.data(),
                                              data_acors.data(), code_acors.data(), changes.data(),
                                              &s.nobj, &s.npoints, &s.ncodes, &niter),
                margin_scale);
            codes.insert(codes.end(), code_acors.begin(), code_acors.end());
            codes.insert(codes.end(), changes.begin(), changes.end());
            return codes;
        };
        EXPECT_EQ(differing(run(row(), 1.0), run(ks::kScalarKernels, -1.0)), 0) << "width " << width;
    }
}

// What the look after every search of a run checks and counts: the winner against a search by
// brute force with every norm summed exactly (scalar row), and each stale code's exact norm
// inside the interval the search used for it.
struct StepLook {
    bool by_similarity = true;  // the winner is the most similar code (the online trainer)
    int steps = 0, wrong_winners = 0, stale_codes = 0, outside = 0;
    double widest = 0.0;  // the widest interval, relative to the exact norm
};

void look_at_step(const kelvara::training::Run& run, int object, int winner, void* context) {
    StepLook& look = *static_cast<StepLook*>(context);
    const int n = run.blocks[0].npoints;
    const double* x = run.blocks[0].data + static_cast<std::ptrdiff_t>(object) * n;
    double best = -1.0;
    int expected = -1;
    for (int k = 0; k < run.ncodes; ++k) {
        const double* c = run.blocks[0].codes + static_cast<std::ptrdiff_t>(k) * n;
        const double norm = ks::autocorr_scalar(c, n, run.weights, run.width);
        ks::keep_if_better(ks::crosscorr_scalar(x, c, n, run.weights, run.width) /
                               (norm * run.data_acors[object]),
                           k, best, expected);
        const ks::NormBounds* bounds = run.bounds;
        if (bounds == nullptr || !bounds->stale[k]) continue;
        double low, high;
        if (!bounds->step_sums || !ks::norm_interval(*bounds, k, bounds->squares[k], low, high))
            continue;
        ++look.stale_codes;
        if (!(low <= norm && norm <= high)) ++look.outside;
        if ((high - low) / norm > look.widest) look.widest = (high - low) / norm;
    }
    ++look.steps;
    if (look.by_similarity && winner != expected) ++look.wrong_winners;
}

// The online trainer with its norms' bounds: at every step the winner is the one of a search
// with exact norms, and every stale code's norm lies inside its interval; codes start as
// duplicated objects, with codes one ulp apart and objects equal to codes (near_ties), at scales
// inside the filter's range. Taking the norms of moved codes as they were before the move, the
// run gives other bits: the exact norms decide winners.
TEST_P(FilterRowTest, OnlineNormBoundsHoldAtEveryStep) {
    for (int width : {1, 2, 7, 30}) {
        for (double scale : {1.0, 1e-50, 1e120}) {
            Set s = peak_set(60, 90, 36, width, 70 + width);
            for (int j = 0; j < s.ncodes; ++j)
                for (int m = 0; m < s.npoints; ++m) s.code(j)[m] = s.object(j / 2)[m];
            add_near_ties(s);
            for (double& v : s.data) v *= scale;
            for (double& v : s.codes) v *= scale;
            s.renorm();
            const std::vector<double> unitdist = map_of_six_columns(s.ncodes);
            auto run = [&](const KernelTable& row, double margin_scale,
                           const kelvara::training::StepChecks* checks) {
                std::vector<double> codes = s.codes, data_acors(s.nobj), code_acors(s.ncodes),
                                    changes(4);
                const double alphas[] = {0.3, 0.02}, radius = 2.5;
                const int niter = 4;
                kelvara::standin::reset(8);
                kelvara::training::train_with_margin(
                    kelvara::training::online_run(
                        row, s.data.data(), codes.data(), unitdist.data(), alphas, &radius,
                        &s.width, s.weights.data(), data_acors.data(), code_acors.data(),
                        changes.data(), &s.nobj, &s.npoints, &s.ncodes, &niter),
                    margin_scale, checks);
                codes.insert(codes.end(), code_acors.begin(), code_acors.end());
                codes.insert(codes.end(), changes.begin(), changes.end());
                return codes;
            };
            StepLook look;
            const kelvara::training::StepChecks checks = {look_at_step, &look, false};
            const std::vector<double> reference = run(ks::kScalarKernels, -1.0, nullptr);
            EXPECT_EQ(differing(run(row(), 1.0, &checks), reference), 0);
            char where[64];
            std::snprintf(where, sizeof where, "width %d, scale %g", width, scale);
            EXPECT_EQ(look.steps, 4 * s.nobj) << where;
            EXPECT_EQ(look.wrong_winners, 0) << where;
            EXPECT_EQ(look.outside, 0) << where;
            EXPECT_GT(look.stale_codes, 10 * s.nobj) << where;  // the bounds were used
            const kelvara::training::StepChecks stale = {nullptr, nullptr, true};
            EXPECT_GT(differing(run(row(), 1.0, &stale), reference), 0) << where;
            if (scale == 1.0) {
                std::printf("width %d: %d stale codes screened, intervals at most %.2g of the "
                            "norm wide\n",
                            width, look.stale_codes, look.widest);
            }
        }
    }
}

// The XY-fused trainers through the filter against the scalar row's without it: both Y
// distances, weights of the X distance that make it decide alone, not at all, or with either sign,
// and codes that start as duplicated objects.
TEST_P(FilterRowTest, XyFusedTrainersMatchTheSearchWithoutFilter) {
    for (double xweight : {0.6, 1.0, 0.0, -0.5, 1.5}) {
        for (auto ydistance : {kelvara::training::YDistance::euclidean,
                               kelvara::training::YDistance::mismatch}) {
            Set s = peak_set(50, 80, 30, xweight == 0.6 ? 1 : 9, 60);
            for (int j = 0; j < s.ncodes; ++j)
                for (int m = 0; m < s.npoints; ++m) s.code(j)[m] = s.object(j / 2)[m];
            const int npy = 3;
            std::vector<double> ydata(static_cast<std::size_t>(s.nobj) * npy), ycodes;
            std::mt19937_64 rng(2);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (double& v : ydata) v = unit(rng);
            for (int j = 0; j < s.ncodes; ++j)
                for (int m = 0; m < npy; ++m) ycodes.push_back(ydata[(j / 2) * npy + m]);
            const std::vector<double> unitdist = map_of_six_columns(s.ncodes);
            auto run = [&](const KernelTable& row, double margin_scale) {
                std::vector<double> xcodes = s.codes, yc = ycodes, data_acors(s.nobj),
                                    code_acors(s.ncodes), changes(6), xdists(s.ncodes),
                                    ydists(s.ncodes);
                const double alphas[] = {0.4, 0.05}, radius = 2.2;
                const int niter = 3;
                kelvara::standin::reset(9);
                kelvara::training::train_with_margin(
                    kelvara::training::xyfused_run(
                        row, ydistance, s.data.data(), ydata.data(), xcodes.data(), yc.data(),
                        unitdist.data(), alphas, &radius, &xweight, &s.width, s.weights.data(),
                        data_acors.data(), code_acors.data(), changes.data(), xdists.data(),
                        ydists.data(), &s.nobj, &s.npoints, &npy, &s.ncodes, &niter),
                    margin_scale);
                for (const auto* part : {&yc, &code_acors, &changes, &xdists, &ydists})
                    xcodes.insert(xcodes.end(), part->begin(), part->end());
                return xcodes;
            };
            EXPECT_EQ(differing(run(row(), 1.0), run(ks::kScalarKernels, -1.0)), 0)
                << "xweight " << xweight;
        }
    }
}

// The XY-fused trainers with their norms' bounds, as the online trainer's: every stale code's
// norm inside its interval at every step, the outputs those of the scalar row without the filter
// (so every winner is the search's with exact norms), and other bits when the norms of moved
// codes are taken as they were.
TEST_P(FilterRowTest, XyFusedNormBoundsHoldAtEveryStep) {
    for (double xweight : {0.7, -0.5}) {
        for (int width : {1, 9}) {
            Set s = peak_set(50, 80, 30, width, 90 + width);
            for (int j = 0; j < s.ncodes; ++j)
                for (int m = 0; m < s.npoints; ++m) s.code(j)[m] = s.object(j / 2)[m];
            add_near_ties(s);
            const int npy = 3;
            std::vector<double> ydata(static_cast<std::size_t>(s.nobj) * npy), ycodes;
            std::mt19937_64 rng(3);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (double& v : ydata) v = unit(rng);
            for (int j = 0; j < s.ncodes; ++j)
                for (int m = 0; m < npy; ++m) ycodes.push_back(ydata[(j / 2) * npy + m]);
            const std::vector<double> unitdist = map_of_six_columns(s.ncodes);
            auto run = [&](const KernelTable& row, double margin_scale,
                           const kelvara::training::StepChecks* checks) {
                std::vector<double> xcodes = s.codes, yc = ycodes, data_acors(s.nobj),
                                    code_acors(s.ncodes), changes(8), xdists(s.ncodes),
                                    ydists(s.ncodes);
                const double alphas[] = {0.4, 0.05}, radius = 2.2;
                const int niter = 4;
                kelvara::standin::reset(9);
                kelvara::training::train_with_margin(
                    kelvara::training::xyfused_run(
                        row, kelvara::training::YDistance::euclidean, s.data.data(), ydata.data(),
                        xcodes.data(), yc.data(), unitdist.data(), alphas, &radius, &xweight,
                        &s.width, s.weights.data(), data_acors.data(), code_acors.data(),
                        changes.data(), xdists.data(), ydists.data(), &s.nobj, &s.npoints, &npy,
                        &s.ncodes, &niter),
                    margin_scale, checks);
                for (const auto* part : {&yc, &code_acors, &changes, &xdists, &ydists})
                    xcodes.insert(xcodes.end(), part->begin(), part->end());
                return xcodes;
            };
            StepLook look;
            look.by_similarity = false;
            const kelvara::training::StepChecks checks = {look_at_step, &look, false};
            const std::vector<double> reference = run(ks::kScalarKernels, -1.0, nullptr);
            EXPECT_EQ(differing(run(row(), 1.0, &checks), reference), 0);
            EXPECT_EQ(look.steps, 4 * s.nobj);
            EXPECT_EQ(look.outside, 0) << "xweight " << xweight << ", width " << width;
            EXPECT_GT(look.stale_codes, 10 * s.nobj) << "xweight " << xweight;
            const kelvara::training::StepChecks stale = {nullptr, nullptr, true};
            EXPECT_GT(differing(run(row(), 1.0, &stale), reference), 0) << "xweight " << xweight;
        }
    }
}

// Screening one object's codes: a code is dropped only when its upper bound is below the best
// lower bound so far, or at most the start value; equal bounds keep it; NaN keeps it.
TEST(FilterScreen, KeepsWhatCanStillWin) {
    struct Step {
        int code;
        double g, margin;
    };
    const struct {
        const char* name;
        double start;
        std::vector<Step> steps;
        std::vector<int> kept;
    } cases[] = {
        {"lower bound rules out earlier codes", 0.0,
         {{0, 0.5, 0.125}, {1, 1.0, 0.125}, {2, 0.75, 0.0625}}, {1}},
        {"upper bound equal to the floor is kept", 0.0, {{0, 0.75, 0.125}, {1, 0.5, 0.125}},
         {0, 1}},
        {"just below the floor is dropped", 0.0,
         {{0, 0.75, 0.125}, {1, 0.5 - std::ldexp(1.0, -53), 0.125}}, {0}},
        {"at most the start value is dropped", 0.0, {{0, -0.1, 0.1}, {1, -0.2, 0.1}}, {}},
        {"just above the start value is kept", -1.0, {{0, std::nextafter(-1.1, 0.0), 0.1}}, {0}},
        {"NaN similarity or margin is kept", 0.0,
         {{0, 0.9, 0.01}, {1, kNaN, 0.01}, {2, 0.5, kNaN}, {3, 0.5, kInf}}, {0, 1, 2, 3}},
        {"duplicates are both kept", 0.0, {{0, 0.8, 1e-12}, {1, 0.8, 1e-12}}, {0, 1}},
    };
    for (const auto& c : cases) {
        ks::Finalists f = ks::no_finalists(c.start);
        for (const Step& s : c.steps) ks::screen(f, s.code, s.g, s.margin);
        EXPECT_FALSE(f.overflow) << c.name;
        EXPECT_EQ(std::vector<int>(f.code, f.code + f.count), c.kept) << c.name;
    }
    ks::Finalists f = ks::no_finalists(0.0);
    for (int j = 0; j <= ks::kMaxFinalists; ++j) ks::screen(f, j, 0.5, 0.1);
    EXPECT_TRUE(f.overflow);
}

// Where the bound's range ends: patterns, norms and windows out of range get no finite ratio or
// scale, so the search goes without the filter for them.
TEST(FilterRange, RatiosAndScales) {
    EXPECT_EQ(ks::norm_ratio(4.0, 2.0), 1.0);
    for (const auto& c : std::vector<std::pair<double, double>>{
             {0.0, 1.0}, {std::ldexp(1.0, -901), 1.0}, {std::ldexp(1.0, 901), 1.0}, {kInf, 1.0},
             {kNaN, 1.0}, {1.0, 0.0}, {1.0, -1.0}, {1.0, kNaN}, {1.0, kInf},
             {1.0, std::ldexp(1.0, -101)}})
        EXPECT_EQ(ks::norm_ratio(c.first, c.second), kInf) << c.first << " " << c.second;
    const double weights[] = {kNaN, 0.5, -0.25};
    EXPECT_EQ(ks::margin_scale_of_call(100, weights, 3, 1.0),
              2.5 * (100 + 6 + 2) * std::ldexp(1.0, -53) * 2.5);
    EXPECT_EQ(ks::margin_scale_of_call(100, weights, 1, 1.0),
              2.5 * (100 + 2 + 2) * std::ldexp(1.0, -53));
    EXPECT_EQ(ks::margin_scale_of_call(100, weights, -3, 1.0),
              ks::margin_scale_of_call(100, weights, 1, 1.0));
    EXPECT_LT(ks::margin_scale_of_call(0, weights, 3, 1.0), 0.0);
    EXPECT_LT(ks::margin_scale_of_call(100, weights, 3, -1.0), 0.0);
    const double wild[] = {kNaN, 1e300, 0.5};
    EXPECT_LT(ks::margin_scale_of_call(100, wild, 3, 1.0), 0.0);
    const double none[] = {kNaN, kNaN, 0.5};
    EXPECT_LT(ks::margin_scale_of_call(100, none, 3, 1.0), 0.0);
}

}  // namespace
