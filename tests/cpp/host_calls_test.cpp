// The trainers' calls to the host, counted by the stand-in: one load, one draw and one flush a
// step, one closing flush and save; on failure no save.
#include "host_standin.h"
#include "kelvara.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kelvara::standin::call_catching_error;
using kelvara::standin::counters;
using kelvara::standin::error_message;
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

}  // namespace
