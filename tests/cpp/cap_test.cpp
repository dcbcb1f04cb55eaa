// The dispatcher of a build capped at KELVARA_ISA_CAP (the test-only variants) chooses that row
// on an x86-64 CPU, which always has SSE2, and the row it chooses matches the reference.
#include "dispatch.h"
#include "kernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace ks = kelvara::similarity;

TEST(CappedDispatch, ChoosesTheCappedRow) {
    const ks::KernelTable& row = ks::active_kernels();
#if defined(__x86_64__)
    EXPECT_EQ(static_cast<int>(row.isa), KELVARA_ISA_CAP);
#else
    EXPECT_EQ(row.isa, ks::Isa::scalar);
#endif
    std::vector<double> x(257), y(257), weights(21, 0.5);
    for (int i = 0; i < 257; ++i) {
        x[i] = 1.0 / (i + 3);
        y[i] = (i % 7) - 2.5;
    }
    EXPECT_EQ(row.crosscorr(x.data(), y.data(), 257, weights.data(), 21),
              ks::crosscorr_scalar(x.data(), y.data(), 257, weights.data(), 21));
}

}  // namespace
