// Kernel tests: golden bit patterns, the order of additions, and the edge cases of the window.
#include "kelvara.h"
#include "kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// One row of kernel_golden.csv: the kernel's result on these inputs must have these bits.
struct GoldenRow {
    std::string kind;  // "cross": wcc_crosscorr of x and y; "auto": wcc_autocorr of x
    int width = 0;
    std::uint64_t expected = 0;
    std::vector<double> x, y, weights;
};

struct GoldenTable {
    std::vector<GoldenRow> rows;
    std::string error;  // empty when every line was read
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator)) fields.push_back(field);
    if (!text.empty() && text.back() == separator) fields.emplace_back();
    return fields;
}

// Hexadecimal doubles (and NaN) separated by spaces; false on anything strtod does not take whole.
bool parse_values(const std::string& field, std::vector<double>* values) {
    std::istringstream in(field);
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        values->push_back(std::strtod(token.c_str(), &end));
        if (end != token.c_str() + token.size()) return false;
    }
    return true;
}

bool parse_row(const std::string& line, GoldenRow* row) {
    const std::vector<std::string> fields = split(line, ',');
    if (fields.size() != 6) return false;
    char* end = nullptr;
    row->kind = fields[0];
    row->width = static_cast<int>(std::strtol(fields[1].c_str(), &end, 10));
    if (*end != '\0') return false;
    row->expected = std::strtoull(fields[2].c_str(), &end, 16);
    if (*end != '\0' || fields[2].rfind("0x", 0) != 0) return false;
    return parse_values(fields[3], &row->x) && parse_values(fields[4], &row->y) &&
           parse_values(fields[5], &row->weights);
}

// The table written by make_kernel_golden.py, which the R package's identical.R reads too.
GoldenTable read_golden(const std::string& kind) {
    GoldenTable table;
    std::ifstream in(KELVARA_KERNEL_GOLDEN);
    if (!in) {
        table.error = "cannot read " KELVARA_KERNEL_GOLDEN;
        return table;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#' || line.rfind("kind,", 0) == 0) continue;
        GoldenRow row;
        if (!parse_row(line, &row) || (row.kind != "cross" && row.kind != "auto")) {
            table.error = "line " + std::to_string(number) + " of " KELVARA_KERNEL_GOLDEN;
            return table;
        }
        if (row.kind == kind) table.rows.push_back(row);
    }
    return table;
}

TEST(KernelGolden, CrossCorrelationBits) {
    const GoldenTable table = read_golden("cross");
    ASSERT_EQ(table.error, "");
    ASSERT_GE(table.rows.size(), 4u);
    int row = 0;
    for (const GoldenRow& r : table.rows) {
        const int n = static_cast<int>(r.x.size());
        ASSERT_EQ(r.y.size(), r.x.size()) << "row " << row;
        EXPECT_EQ(bits_of(wcc_crosscorr(r.x.data(), r.y.data(), n, r.weights.data(), r.width)),
                  r.expected)
            << "row " << row;
        EXPECT_EQ(bits_of(kelvara::similarity::crosscorr_scalar(r.x.data(), r.y.data(), n,
                                                                r.weights.data(), r.width)),
                  r.expected)
            << "row " << row;
        ++row;
    }
}

TEST(KernelGolden, AutocorrelationBits) {
    const GoldenTable table = read_golden("auto");
    ASSERT_EQ(table.error, "");
    ASSERT_GE(table.rows.size(), 3u);
    int row = 0;
    for (const GoldenRow& r : table.rows) {
        const int n = static_cast<int>(r.x.size());
        EXPECT_EQ(bits_of(wcc_autocorr(r.x.data(), n, r.weights.data(), r.width)), r.expected)
            << "row " << row;
        ++row;
    }
}

// The first cross row is at lag 0 alone, so it doubles as the inner product: width 1 is
// wcc_corr exactly.
TEST(KernelGolden, InnerProductIsLagZero) {
    const GoldenTable table = read_golden("cross");
    ASSERT_EQ(table.error, "");
    ASSERT_FALSE(table.rows.empty());
    const GoldenRow& r = table.rows[0];
    ASSERT_EQ(r.width, 1);
    EXPECT_EQ(bits_of(wcc_corr(r.x.data(), r.y.data(), static_cast<int>(r.x.size()))),
              r.expected);
}

// A product rounded before it is added: (1 + 2^-30)^2 loses its 2^-60 term, so the sum is 0.0
// exactly; a fused multiply-add would leave 2^-60.
TEST(KernelOrder, ProductRoundedBeforeAdding) {
    const double a = 1.0 + std::ldexp(1.0, -30);
    const double x[] = {1.0, a};
    const double y[] = {-(1.0 + std::ldexp(1.0, -29)), a};
    EXPECT_EQ(bits_of(wcc_corr(x, y, 2)), bits_of(0.0));
    EXPECT_EQ(bits_of(wcc_crosscorr(x, y, 2, nullptr, 1)), bits_of(0.0));
}

// Ascending order: 2^53 + 1 rounds back to 2^53, so (2^53, 1, -2^53) sums to 0, where the
// reversed order gives 1.
TEST(KernelOrder, AscendingSum) {
    const double x[] = {std::ldexp(1.0, 53), 1.0, -std::ldexp(1.0, 53)};
    const double ones[] = {1.0, 1.0, 1.0};
    EXPECT_EQ(wcc_corr(x, ones, 3), 0.0);
}

// Forward and backward terms are added to the total one at a time, forward first. Lag 0 gives
// 2^53 (+1 rounds away), the weighted lag-1 sums are forward 1 and backward 2: forward first ends
// at 2^53 + 2, while backward first, or (forward + backward) * w, ends at 2^53 + 4.
TEST(KernelOrder, ForwardThenBackward) {
    const double x[] = {std::ldexp(1.0, 26), 1.0};
    const double y[] = {std::ldexp(1.0, 27), 1.0};
    const double weights[] = {kNaN, std::ldexp(1.0, -26)};
    EXPECT_EQ(wcc_crosscorr(x, y, 2, weights, 2), std::ldexp(1.0, 53) + 2.0);
}

// The worked example: unit spikes at positions 2 and 3, one lag apart.
TEST(KernelEdges, ShiftedSpikes) {
    const double x[] = {0, 0, 1, 0, 0};
    const double y[] = {0, 0, 0, 1, 0};
    const double weights[] = {kNaN, 0.5};
    EXPECT_EQ(wcc_crosscorr(x, y, 5, weights, 2), 0.5);
    EXPECT_EQ(wcc_autocorr(x, 5, weights, 2), 1.0);
    EXPECT_EQ(wcc_autocorr(y, 5, weights, 2), 1.0);
    EXPECT_EQ(wcc_crosscorr(x, y, 5, weights, 1), 0.0);
}

// width <= 1 is lag 0 alone: weights is never read, so a null pointer is fine.
TEST(KernelEdges, NarrowWindowReadsNoWeights) {
    const double x[] = {1.5, -2.0, 3.25};
    const double y[] = {0.5, 4.0, -1.0};
    for (int width : {1, 0, -1, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(bits_of(wcc_crosscorr(x, y, 3, nullptr, width)), bits_of(wcc_corr(x, y, 3)))
            << "width " << width;
        EXPECT_EQ(wcc_autocorr(x, 3, nullptr, width), std::sqrt(wcc_corr(x, x, 3)));
    }
}

TEST(KernelEdges, WeightZeroNeverRead) {
    const double x[] = {0.3, -1.7, 2.9, 0.01, -5.5};
    const double y[] = {1.1, 0.2, -0.7, 3.3, 0.9};
    double weights[] = {0.0, 0.75, 0.5, 0.25};
    const double cross = wcc_crosscorr(x, y, 5, weights, 4);
    const double norm = wcc_autocorr(x, 5, weights, 4);
    for (double poison : {kNaN, kInf, -kInf, 1e300}) {
        weights[0] = poison;
        EXPECT_EQ(bits_of(wcc_crosscorr(x, y, 5, weights, 4)), bits_of(cross));
        EXPECT_EQ(bits_of(wcc_autocorr(x, 5, weights, 4)), bits_of(norm));
    }
}

// Lags of npoints or more have an empty overlap: they add 0.0 * weight, which changes nothing
// for finite weights and makes the result NaN for an infinite one.
TEST(KernelEdges, WindowWiderThanPattern) {
    const double x[] = {0.3, -1.7, 2.9};
    const double y[] = {1.1, 0.2, -0.7};
    const double weights[] = {kNaN, 0.75, 0.5, -3.0, 7.0, kInf};
    const double at_length = wcc_crosscorr(x, y, 3, weights, 3);
    EXPECT_EQ(bits_of(wcc_crosscorr(x, y, 3, weights, 5)), bits_of(at_length));
    EXPECT_EQ(bits_of(wcc_autocorr(x, 3, weights, 5)), bits_of(wcc_autocorr(x, 3, weights, 3)));
    EXPECT_TRUE(std::isnan(wcc_crosscorr(x, y, 3, weights, 6)));
    EXPECT_TRUE(std::isnan(wcc_autocorr(x, 3, weights, 6)));
}

// Patterns of no length: 0.0 with finite weights, even from a null pattern pointer.
TEST(KernelEdges, EmptyPatterns) {
    const double weights[] = {kNaN, 0.5, 0.25};
    for (int npoints : {0, -1, -1000}) {
        EXPECT_EQ(bits_of(wcc_corr(nullptr, nullptr, npoints)), bits_of(0.0));
        EXPECT_EQ(bits_of(wcc_crosscorr(nullptr, nullptr, npoints, weights, 3)), bits_of(0.0));
        EXPECT_EQ(bits_of(wcc_autocorr(nullptr, npoints, weights, 3)), bits_of(0.0));
    }
}

// Every sum starts from +0.0, so a sum of negative zeros is +0.0.
TEST(KernelEdges, SumsStartFromPositiveZero) {
    const double x[] = {-0.0, -0.0};
    const double y[] = {1.0, 1.0};
    const double weights[] = {kNaN, 1.0};
    EXPECT_EQ(bits_of(wcc_corr(x, y, 2)), bits_of(0.0));
    EXPECT_EQ(bits_of(wcc_crosscorr(x, y, 2, weights, 2)), bits_of(0.0));
}

// x = (1, -1, 1), width 2, weights[1] = 1: s = 3 + 2 * (-2) = -1, so the norm is NaN.
TEST(KernelEdges, NonPositiveDefiniteWeightsGiveNaNNorm) {
    const double x[] = {1.0, -1.0, 1.0};
    const double weights[] = {kNaN, 1.0};
    EXPECT_TRUE(std::isnan(wcc_autocorr(x, 3, weights, 2)));
    EXPECT_EQ(wcc_crosscorr(x, x, 3, weights, 2), -1.0);
}

TEST(KernelEdges, AllZeroPatternHasZeroNorm) {
    const double zero[] = {0.0, 0.0, 0.0, 0.0};
    const double weights[] = {kNaN, 0.5, 0.25};
    EXPECT_EQ(bits_of(wcc_autocorr(zero, 4, weights, 3)), bits_of(0.0));
}

TEST(KernelEdges, NormSquaredIsSelfCorrelation) {
    const double x[] = {0.3, -1.7, 2.9, 0.01, -5.5, 4.25, 0.125};
    const double weights[] = {kNaN, 0.8, 0.6, 0.4, 0.2};
    const double norm = wcc_autocorr(x, 7, weights, 5);
    const double self = wcc_crosscorr(x, x, 7, weights, 5);
    EXPECT_NEAR(norm * norm, self, 1e-13 * self);
}

}  // namespace
