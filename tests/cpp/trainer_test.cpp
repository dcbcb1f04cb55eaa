// The trainers on every kernel row against the scalar row, bit for bit: codes, norms, change
// traces and the last step's distances, from the same stream of draws (the host stand-in's).
#include "dispatch.h"
#include "host_standin.h"
#include "row_cases.h"
#include "same_bits.h"
#include "trainers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kelvara::similarity::Isa;
using kelvara::similarity::KernelTable;
using kelvara::training::YDistance;
namespace ks = kelvara::similarity;

using kelvara::testing_support::same;
using kelvara::testing_support::RowCase;
using kelvara::testing_support::RowCaseTest;
using kelvara::testing_support::row_name;

// Goes through the arrays element by element, so each differing entry is reported with its array
// name and index. The caller's SCOPED_TRACE adds which problem it was.
void expect_same(const std::vector<double>& got, const std::vector<double>& expected,
                 const char* what) {
    // ASSERT_EQ returns from this helper only: a size mismatch skips the loop, which would
    // otherwise index past the shorter vector, and the calling test goes on to its next array.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_PRED2(same, got[i], expected[i]) << what << "[" << i << "]";
}

// A map of rows x cols units with Euclidean unit distances, and objects of two kinds of peak.
struct Problem {
    // The arrays below are row-major: data is nobj x npoints, codes ncodes x npoints, unitdist
    // ncodes x ncodes, and ydata and ycodes have npy values per row.
    int nobj, npoints, ncodes, niter, width, npy;
    std::vector<double> data, codes, unitdist, weights, ydata, ycodes;
};

// One generator feeds the peaks, the noise and then ydata, so the same arguments give the same
// problem, and a draw added earlier changes everything after it.
Problem make_problem(int nobj, int npoints, int rows, int cols, int niter, int width, int npy,
                     std::uint64_t seed) {
    Problem p{nobj, npoints, rows * cols, niter, width, npy, {}, {}, {}, {}, {}, {}};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> noise(0.0, 0.05);
    // Keeps at least three points on either side of the peak: 60 points give centres 3 to 56. At 6
    // points or fewer both bounds are 3, because the distribution needs low <= high.
    std::uniform_int_distribution<int> centre(3, npoints > 6 ? npoints - 4 : 3);
    p.data.resize(static_cast<std::size_t>(nobj) * npoints);
    for (int i = 0; i < nobj; ++i) {
        const int at = centre(rng);
        for (int m = 0; m < npoints; ++m)
            p.data[i * npoints + m] = std::exp(-0.5 * (m - at) * (m - at) / 2.0) + noise(rng);
    }
    // Codes start as objects, taken round again when there are more codes than objects.
    p.codes.resize(static_cast<std::size_t>(p.ncodes) * npoints);
    // With 72 codes and 25 objects, codes 0, 25 and 50 all start as object 0, so exact duplicates
    // occur.
    for (int k = 0; k < p.ncodes; ++k)
        for (int m = 0; m < npoints; ++m)
            p.codes[k * npoints + m] = p.data[(k % nobj) * npoints + m];
    p.unitdist.resize(static_cast<std::size_t>(p.ncodes) * p.ncodes);
    // Unit k sits at row k / cols, column k % cols, by integer division. With 4 columns, units 0
    // and 5 are hypot(1, 1), about 1.414, apart.
    for (int a = 0; a < p.ncodes; ++a)
        for (int b = 0; b < p.ncodes; ++b)
            p.unitdist[a * p.ncodes + b] = std::hypot(a / cols - b / cols, a % cols - b % cols);
    p.weights.resize(width > 1 ? width : 1);
    // A triangle falling from 1: width 7 gives 1, 6/7, down to 1/7, and width 1 gives the single
    // weight 1. The cast to double prevents integer division.
    for (int k = 0; k < static_cast<int>(p.weights.size()); ++k)
        p.weights[k] = 1.0 - double(k) / width;
    p.ydata.resize(static_cast<std::size_t>(nobj) * npy);
    // Scales noise from [0, 0.05) to [0, 1), so Y values fall on both sides of 0.5.
    for (double& v : p.ydata) v = noise(rng) * 20.0;
    p.ycodes.resize(static_cast<std::size_t>(p.ncodes) * npy);
    // Uses the same k % nobj as the X codes, so both halves of a code come from one object.
    for (int k = 0; k < p.ncodes; ++k)
        for (int m = 0; m < npy; ++m) p.ycodes[k * npy + m] = p.ydata[(k % nobj) * npy + m];
    return p;
}

struct OnlineResult {
    std::vector<double> codes, data_acors, code_acors, changes;
};

// Trains on a copy of the starting codes and leaves p unchanged, so every row can start from the
// same problem.
OnlineResult run_online(const KernelTable& row, const Problem& p) {
    OnlineResult r{p.codes, std::vector<double>(p.nobj), std::vector<double>(p.ncodes),
                   std::vector<double>(p.niter)};
    const double alphas[] = {0.3, 0.02};
    const double radius = 2.8;
    kelvara::standin::reset(42);
    kelvara::training::train(kelvara::training::online_run(
        row, p.data.data(), r.codes.data(), p.unitdist.data(), alphas, &radius, &p.width,
        p.weights.data(), r.data_acors.data(), r.code_acors.data(), r.changes.data(), &p.nobj,
        &p.npoints, &p.ncodes, &p.niter));
    return r;
}

// Here changes has two entries per pass, 2 * niter in all, while xdists and ydists have one per
// code.
struct FusedResult {
    std::vector<double> xcodes, ycodes, data_acors, code_acors, changes, xdists, ydists;
};

// Works like run_online, but both code arrays are copied, since training updates X and Y together.
FusedResult run_fused(const KernelTable& row, YDistance ydistance, const Problem& p) {
    FusedResult r{p.codes,
                  p.ycodes,
                  std::vector<double>(p.nobj),
                  std::vector<double>(p.ncodes),
                  std::vector<double>(2 * p.niter),
                  std::vector<double>(p.ncodes),
                  std::vector<double>(p.ncodes)};
    const double alphas[] = {0.4, 0.05};
    const double radius = 2.2;
    const double xweight = 0.6;
    // The seed need not match run_online's; it only has to be the same for the two runs being
    // compared.
    kelvara::standin::reset(43);
    kelvara::training::train(kelvara::training::xyfused_run(
        row, ydistance, p.data.data(), p.ydata.data(), r.xcodes.data(), r.ycodes.data(),
        p.unitdist.data(), alphas, &radius, &xweight, &p.width, p.weights.data(),
        r.data_acors.data(), r.code_acors.data(), r.changes.data(), r.xdists.data(),
        r.ydists.data(), &p.nobj, &p.npoints, &p.npy, &p.ncodes, &p.niter));
    return r;
}

using TrainerRowTest = RowCaseTest;

// Runs each TEST_P below once for every case kernel_rows() returns.
INSTANTIATE_TEST_SUITE_P(All, TrainerRowTest,
                         testing::ValuesIn(kelvara::testing_support::kernel_rows()), row_name);

// Windows of one lag, a few lags and more lags than a block holds; a map of more codes than a
// block of sums holds (9 x 8).
const struct {
    int nobj, npoints, rows, cols, niter, width, npy;
} kProblems[] = {
    {40, 60, 4, 4, 3, 7, 3},
    {40, 60, 4, 4, 3, 1, 3},
    {30, 101, 3, 3, 2, 45, 1},
    {25, 33, 9, 8, 1, 20, 4},
};

TEST_P(TrainerRowTest, OnlineMatchesScalarRow) {
    int i = 0;
    for (const auto& s : kProblems) {
        const Problem p =
            make_problem(s.nobj, s.npoints, s.rows, s.cols, s.niter, s.width, s.npy, i);
        const OnlineResult got = run_online(*GetParam().row, p);
        const OnlineResult expected = run_online(ks::kScalarKernels, p);
        // The increment comes after make_problem has used i as its seed, so the number in a
        // failure message is also the seed that rebuilds the problem.
        SCOPED_TRACE("problem " + std::to_string(i++));
        expect_same(got.codes, expected.codes, "codes");
        expect_same(got.data_acors, expected.data_acors, "data_acors");
        expect_same(got.code_acors, expected.code_acors, "code_acors");
        expect_same(got.changes, expected.changes, "changes");
    }
}

TEST_P(TrainerRowTest, XyFusedMatchesScalarRow) {
    int i = 0;
    for (const auto& s : kProblems) {
        const Problem p =
            make_problem(s.nobj, s.npoints, s.rows, s.cols, s.niter, s.width, s.npy, i);
        // Both Y distances can share one problem because run_fused works on copies.
        for (YDistance yd : {YDistance::euclidean, YDistance::mismatch}) {
            const FusedResult got = run_fused(*GetParam().row, yd, p);
            const FusedResult expected = run_fused(ks::kScalarKernels, yd, p);
            SCOPED_TRACE("problem " + std::to_string(i) +
                         (yd == YDistance::euclidean ? ", euclidean" : ", mismatch"));
            expect_same(got.xcodes, expected.xcodes, "xcodes");
            expect_same(got.ycodes, expected.ycodes, "ycodes");
            expect_same(got.data_acors, expected.data_acors, "data_acors");
            expect_same(got.code_acors, expected.code_acors, "code_acors");
            expect_same(got.changes, expected.changes, "changes");
            expect_same(got.xdists, expected.xdists, "xdists");
            expect_same(got.ydists, expected.ydists, "ydists");
        }
        // Advances only after both distances, so they report the same problem number.
        ++i;
    }
}

// The runs move codes at all: a trainer that changed nothing would pass the comparisons above.
TEST(TrainerRows, RunsMoveTheCodes) {
    // The same arguments and seed as the first entry of kProblems. The scalar row is enough here,
    // since the tests above hold the other rows to its results.
    const Problem p = make_problem(40, 60, 4, 4, 3, 7, 3, 0);
    EXPECT_NE(run_online(ks::kScalarKernels, p).codes, p.codes);
    EXPECT_NE(run_fused(ks::kScalarKernels, YDistance::euclidean, p).xcodes, p.codes);
}

}  // namespace
