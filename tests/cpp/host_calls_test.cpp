// The trainers' calls to the host, counted by the stand-in: one load, one draw and one flush a
// step, one closing flush and save; on failure no save; a look at the user's interrupt every
// so much work, and on an interrupt no save either.
#include "frame.h"
#include "host_standin.h"
#include "kelvara.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using kelvara::standin::call_catching_error;
using kelvara::standin::counters;
using kelvara::standin::error_message;
using kelvara::standin::interrupt_at_check;
using kelvara::standin::reset;

// Every array lives here, outside the frame the host error jumps out of.
struct OnlineCase {
    std::vector<double> data, codes, unitdist;
    int nobj, npoints, ncodes, niter;
    std::vector<double> data_acors, code_acors, changes;
};

void run_online(void* context) {
    OnlineCase& c = *static_cast<OnlineCase*>(context);
    const double alphas[] = {0.1, 0.01};
    const double radius = 2.0;
    const double weights[] = {0.0, 0.5};
    const int width = 2;
    c.data_acors.assign(c.nobj, 0.0);
    c.code_acors.assign(c.ncodes, 0.0);
    c.changes.assign(c.niter, 0.0);
    WCC_onlineSOM(c.data.data(), c.codes.data(), c.unitdist.data(), alphas, &radius, &width,
                  weights, c.data_acors.data(), c.code_acors.data(), c.changes.data(), &c.nobj,
                  &c.npoints, &c.ncodes, &c.niter);
}

TEST(HostCalls, OneDrawAndOneFlushEveryStep) {
    OnlineCase c{{1, 2, 3, 3, 2, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 2}, {0, 1, 1, 0}, 3, 3, 2, 7, {}, {}, {}};
    reset(1);
    ASSERT_TRUE(call_catching_error(run_online, &c));
    const auto n = counters();
    EXPECT_EQ(n.loads, 1u);
    EXPECT_EQ(n.draws, 21u);
    EXPECT_EQ(n.flushes, 22u);  // every step, then after the closing newline
    EXPECT_EQ(n.saves, 1u);
    EXPECT_EQ(n.checks, 3u);  // before the objects' norms, the codes' norms and the first step
    // N = 21, ticks 4 and 1: "5%", "25%" ... "105%" at steps 0, 4, ..., 20 (18 characters),
    // a dot at each of the 15 other steps, and the newline
    EXPECT_EQ(n.printed, 34u);
}

TEST(HostCalls, FailureRaisesTheErrorAndSavesNothing) {
    OnlineCase c{{0, 0, 0}, {1, 1, 1}, {0}, 1, 3, 1, 2, {}, {}, {}};  // the only object has norm 0
    reset(1);
    ASSERT_FALSE(call_catching_error(run_online, &c));
    EXPECT_STREQ(error_message(), "No nearest neighbour found...");
    const auto n = counters();
    EXPECT_EQ(n.loads, 1u);
    EXPECT_EQ(n.draws, 1u);
    EXPECT_EQ(n.flushes, 1u);
    EXPECT_EQ(n.saves, 0u);
}

// A run whose sizes set how often it looks at the interrupt: the patterns are smooth positive
// bumps, so every norm is positive and every step finds a winner.
struct SizedCase {
    int nobj, npoints, ncodes, niter, width;
    std::vector<double> data, codes, unitdist, weights, data_acors, code_acors, changes;
};

SizedCase sized_case(int nobj, int npoints, int ncodes, int niter, int width) {
    SizedCase c{nobj, npoints, ncodes, niter, width, {}, {}, {}, {}, {}, {}, {}};
    for (int i = 0; i < nobj + ncodes; ++i)
        for (int m = 0; m < npoints; ++m)
            (i < nobj ? c.data : c.codes).push_back(1.5 + std::sin(0.05 * m + i));
    for (int w = 0; w < ncodes; ++w)
        for (int k = 0; k < ncodes; ++k) c.unitdist.push_back(w == k ? 0.0 : 1.0 + (w + k) % 3);
    for (int k = 0; k < width; ++k) c.weights.push_back(1.0 - static_cast<double>(k) / width);
    return c;
}

void run_sized(void* context) {
    SizedCase& c = *static_cast<SizedCase*>(context);
    const double alphas[] = {0.1, 0.01};
    const double radius = 2.0;
    c.data_acors.assign(c.nobj, 0.0);
    c.code_acors.assign(c.ncodes, 0.0);
    c.changes.assign(c.niter, 0.0);
    WCC_onlineSOM(c.data.data(), c.codes.data(), c.unitdist.data(), alphas, &radius, &c.width,
                  c.weights.data(), c.data_acors.data(), c.code_acors.data(), c.changes.data(),
                  &c.nobj, &c.npoints, &c.ncodes, &c.niter);
}

TEST(HostCalls, LooksAtTheInterruptEverySoMuchWork) {
    // A look costs one step's flush at most; the work between two looks is about 2^27
    // multiply-adds, one similarity counting npoints * (2 width - 1): ncodes of them + 256 per
    // step, one + 256 per norm.
    struct Expected {
        int nobj, npoints, ncodes, niter, width;
        std::uint64_t checks;
    };
    const Expected cases[] = {
        {3, 3, 2, 7, 2, 3},          // one look for each set of norms and one at step 0
        {100, 256, 16, 25, 16, 5},   // 127232 per step: steps 0, 1054 and 2108
        {3, 8192, 1, 1, 8000, 7},    // every step and every norm
        {3, 8192, 1, 1, 4000, 5},    // every other step; the objects' norms in two chunks of rows
    };
    for (const Expected& e : cases) {
        SizedCase c = sized_case(e.nobj, e.npoints, e.ncodes, e.niter, e.width);
        reset(3);
        ASSERT_TRUE(call_catching_error(run_sized, &c));
        EXPECT_EQ(counters().checks, e.checks) << "npoints " << e.npoints;
        EXPECT_EQ(counters().draws, static_cast<std::uint64_t>(e.nobj) * e.niter);
    }
}

TEST(HostCalls, StepsBetweenLooksStayFiniteForAnyEstimate) {
    // trusted sizes can make the estimate 0, negative or NaN (a width of -1 with 256 points)
    const double nan = std::nan("");
    const struct {
        double work;
        std::int64_t steps;
    } cases[] = {{0.0, 524288}, {-1e9, 524288}, {nan, 524288}, {256.0, 524288},
                 {135424.0, 991}, {134217727.0, 1}, {134217728.0, 1}, {1e300, 1},
                 {HUGE_VAL, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(kelvara::training::units_between_interrupt_checks(c.work), c.steps) << c.work;
}

TEST(HostCalls, InterruptStopsTheRunAndSavesNothing) {
    SizedCase c = sized_case(100, 256, 16, 25, 16);
    reset(3);
    interrupt_at_check(4);  // the look before step 1054
    ASSERT_FALSE(call_catching_error(run_sized, &c));
    EXPECT_STREQ(error_message(), "interrupted");
    const auto n = counters();
    EXPECT_EQ(n.loads, 1u);
    EXPECT_EQ(n.draws, 1054u);
    EXPECT_EQ(n.flushes, 1054u);
    EXPECT_EQ(n.saves, 0u);

    // interrupted while the objects' norms are computed: nothing drawn, nothing loaded
    SizedCase early = sized_case(3, 8192, 1, 1, 4000);
    reset(3);
    interrupt_at_check(2);
    ASSERT_FALSE(call_catching_error(run_sized, &early));
    EXPECT_EQ(counters().loads, 0u);
    EXPECT_EQ(counters().draws, 0u);
    EXPECT_EQ(early.data_acors[2], 0.0);  // the second chunk of rows was never reached
    EXPECT_GT(early.data_acors[1], 0.0);
}

}  // namespace
