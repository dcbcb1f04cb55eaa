// Every kernel row against the scalar reference, bit for bit: the kernel, the multi-code sums,
// the code move and wccassign, on random patterns whose lengths and widths hit every lane and
// block remainder, with NaN, infinities, signed zeros and subnormals at the ends, and with
// patterns that end right at an unreadable page, so that a read past the end crashes.
#include "assign.h"
#include "dispatch.h"
#include "kernel.h"
#include "lanes8_row.h"
#include "row_cases.h"
#include "same_bits.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kelvara::similarity::Isa;
using kelvara::similarity::KernelTable;
namespace ks = kelvara::similarity;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using kelvara::testing_support::same;
using kelvara::testing_support::RowCase;
using kelvara::testing_support::RowCaseTest;
using kelvara::testing_support::row_name;

#define EXPECT_SAME(a, b) EXPECT_PRED2(same, a, b)

// Doubles that end exactly where an unreadable page begins.
class GuardedArray {
public:
    explicit GuardedArray(std::size_t count) : count_(count) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = count * sizeof(double);
        span_ = (bytes + page - 1) / page * page + page;
        void* base =
            mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<char*>(base);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = reinterpret_cast<double*>(base_ + span_ - page - bytes);
    }
    ~GuardedArray() { munmap(base_, span_); }
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;
    double* data() { return data_; }
    double& operator[](std::size_t i) { return data_[i]; }
    std::size_t size() const { return count_; }

private:
    std::size_t count_;
    std::size_t span_;
    char* base_;
    double* data_;
};

// Full 53-bit mantissas over 60 binary orders of magnitude, either sign: a changed order of
// additions or a fused multiply-add changes the rounded sum.
double spread_value(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    const double v = std::ldexp(mantissa(rng), exponent(rng));
    return rng() & 1 ? -v : v;
}

const double kSpecials[] = {
    kNaN, kInf, -kInf, -0.0, 0.0, 4.9406564584124654e-324, -2.2250738585072e-310, 1e300, -1e-300};

// Fills a pattern; with `specials`, the first two and last two positions get special values.
void fill(double* p, std::ptrdiff_t n, std::mt19937_64& rng, bool specials) {
    for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = spread_value(rng);
    if (!specials) return;
    std::uniform_int_distribution<int> pick(0, sizeof kSpecials / sizeof kSpecials[0] - 1);
    for (std::ptrdiff_t i : {std::ptrdiff_t{0}, std::ptrdiff_t{1}, n - 2, n - 1})
        if (i >= 0 && i < n && (rng() & 1)) p[i] = kSpecials[pick(rng)];
}

// Lag weights for the window, entry 0 NaN (never read), negative ones included.
std::vector<double> random_weights(int width, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> w(-1.0, 1.0);
    std::vector<double> weights(width > 1 ? width : 1);
    weights[0] = kNaN;
    for (std::size_t k = 1; k < weights.size(); ++k) weights[k] = w(rng);
    return weights;
}

class RowTest : public RowCaseTest {
protected:
    const KernelTable& reference() const { return ks::kScalarKernels; }
};

INSTANTIATE_TEST_SUITE_P(All, RowTest,
                         testing::ValuesIn(kelvara::testing_support::kernel_rows()), row_name);

// Remainders 0, 1, lanes - 1, lanes, lanes + 1 for 2, 4 and 8 lanes and for the block sizes.
const int kLengths[] = {0,  1,  2,  3,  4,  5,   7,   8,   9,   11,   12,  13, 15,
                        16, 17, 19, 20, 21, 23,  24,  25,  31,  32,   33,  39, 40,
                        41, 63, 64, 65, 97, 100, 255, 256, 257, 1000, 2500};

std::vector<int> widths_for(int n) {
    std::vector<int> widths = {-3, 0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 20, 21, 33, 40, 41, 64, 65, 100};
    for (int w : {n - 1, n, n + 1, n + 7})
        if (w > 100) widths.push_back(w);
    return widths;
}

TEST_P(RowTest, KernelMatchesReference) {
    std::mt19937_64 rng(20261222);
    for (int n : kLengths) {
        for (int width : widths_for(n)) {
            for (int variant = 0; variant < 3; ++variant) {
                GuardedArray x(n), y(n);
                fill(x.data(), n, rng, variant == 1 || variant == 2);
                fill(y.data(), n, rng, variant == 2);
                const std::vector<double> weights = random_weights(width, rng);
                SCOPED_TRACE("npoints " + std::to_string(n) + ", width " + std::to_string(width) +
                             ", variant " + std::to_string(variant));
                EXPECT_SAME(row().crosscorr(x.data(), y.data(), n, weights.data(), width),
                            reference().crosscorr(x.data(), y.data(), n, weights.data(), width));
                EXPECT_SAME(row().crosscorr(y.data(), x.data(), n, weights.data(), width),
                            reference().crosscorr(y.data(), x.data(), n, weights.data(), width));
                EXPECT_SAME(row().autocorr(x.data(), n, weights.data(), width),
                            reference().autocorr(x.data(), n, weights.data(), width));
            }
        }
    }
}

// A lane that ends early must not get one more term: with an infinity at the end of x, a
// forward lane given an extra x[j] * 0.0 past its overlap would turn its sum into NaN, where the
// reference sums stay infinite.
TEST_P(RowTest, EndedLanesGetNoExtraTerms) {
    for (int n : {5, 9, 17, 41, 100}) {
        GuardedArray x(n), y(n);
        for (int i = 0; i < n; ++i) x[i] = y[i] = 1.0;
        x[n - 1] = kInf;
        std::vector<double> weights(40, 0.5);
        weights[0] = kNaN;
        EXPECT_EQ(reference().crosscorr(x.data(), y.data(), n, weights.data(), 40), kInf);
        EXPECT_EQ(row().crosscorr(x.data(), y.data(), n, weights.data(), 40), kInf) << n;
        EXPECT_EQ(row().crosscorr(y.data(), x.data(), n, weights.data(), 40), kInf) << n;
        EXPECT_EQ(row().autocorr(x.data(), n, weights.data(), 40), kInf) << n;
    }
}

// Lags of npoints or more add 0.0 * weight: an infinite weight there makes the result NaN.
TEST_P(RowTest, EmptyOverlapsStillReadTheirWeights) {
    GuardedArray x(6), y(6);
    for (int i = 0; i < 6; ++i) x[i] = y[i] = 1.0 + i;
    std::vector<double> weights(50, 0.25);
    weights[0] = kNaN;
    weights[45] = kInf;
    EXPECT_TRUE(std::isnan(row().crosscorr(x.data(), y.data(), 6, weights.data(), 50)));
    EXPECT_TRUE(std::isnan(row().autocorr(x.data(), 6, weights.data(), 50)));
    EXPECT_SAME(row().crosscorr(x.data(), y.data(), 6, weights.data(), 45),
                reference().crosscorr(x.data(), y.data(), 6, weights.data(), 45));
}

// Patterns that end where an unreadable page begins and start after a margin of NaN: a read
// past either end crashes or turns the sums into NaN. Their addresses fall on every multiple of
// 8 bytes, so vector loads see every misalignment.
class MarginedPatterns {
public:
    static constexpr std::size_t kMargin = 8;
    explicit MarginedPatterns(std::ptrdiff_t values) : array_(kMargin + values) {
        for (std::size_t i = 0; i < kMargin; ++i) array_[i] = kNaN;
    }
    double* data() { return array_.data() + kMargin; }

private:
    GuardedArray array_;
};

// The multi-code sums on shapes that hit the blocks of codes (4, 8 and 16 lanes of codes, and
// remainders of each), slices of the tile (128, 256 and 512 positions), passes of lags (48),
// windows wider than the pattern, and special values at the ends of object and codes.
TEST_P(RowTest, CodeSumsMatchReference) {
    struct Shape {
        int npoints, width;
    };
    const Shape shapes[] = {{0, 5},   {1, 1},   {1, 2},    {2, 3},    {3, 20},  {5, 5},
                            {17, 2},  {17, 20}, {64, 1},   {64, 49},  {129, 3}, {257, 20},
                            {257, 97}, {300, 4}, {513, 7}, {1000, 20}, {40, 0},  {9, -3}};
    const int counts[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  11, 12, 13, 15, 16,
                          17, 20, 23, 24, 25, 31, 32, 33, 47, 48, 49, 63, 64};
    std::mt19937_64 rng(7);
    for (const Shape& shape : shapes) {
        const int n = shape.npoints, width = shape.width;
        for (int ncodes : counts) {
            MarginedPatterns x(n), codes(static_cast<std::ptrdiff_t>(n) * ncodes);
            fill(x.data(), n, rng, rng() & 1);
            for (int c = 0; c < ncodes; ++c)
                fill(codes.data() + c * n, n, rng, (rng() & 3) == 0);
            const std::vector<double> weights = random_weights(width, rng);
            std::vector<double> sums(ncodes + 1, -7.0), expected(ncodes + 1, -7.0);
            row().crosscorr_codes(x.data(), codes.data(), ncodes, n, weights.data(), width,
                                  sums.data());
            reference().crosscorr_codes(x.data(), codes.data(), ncodes, n, weights.data(), width,
                                        expected.data());
            for (int c = 0; c <= ncodes; ++c)
                EXPECT_SAME(sums[c], expected[c]) << "npoints " << n << ", codes " << ncodes
                                                  << ", width " << width << ", code " << c;
        }
    }
}

// A chain that gets a term where the reference has none shows: with the codes ending in an
// infinity, a backward chain given code[m] * 0.0 past its overlap, or a padding lane mixed into
// a code's sum, would give NaN where the reference's sums are infinite. And every sum starts
// from +0.0: with all products -0.0, the reference's sums are +0.0, where a chain started from
// its first product would be -0.0.
TEST_P(RowTest, CodeLanesGetNoExtraTerms) {
    for (int n : {1, 2, 5, 9, 17, 41, 100, 300}) {
        for (int ncodes : {3, 9, 17, 21}) {
            MarginedPatterns x(n), codes(static_cast<std::ptrdiff_t>(n) * ncodes);
            for (int i = 0; i < n; ++i) x.data()[i] = 1.0;
            for (int i = 0; i < n * ncodes; ++i) codes.data()[i] = 1.0;
            for (int c = 0; c < ncodes; ++c) codes.data()[c * n + n - 1] = kInf;
            std::vector<double> weights(40, 0.5);
            weights[0] = kNaN;
            std::vector<double> sums(ncodes);
            row().crosscorr_codes(x.data(), codes.data(), ncodes, n, weights.data(), 40,
                                  sums.data());
            for (int c = 0; c < ncodes; ++c)
                EXPECT_EQ(sums[c], kInf) << "npoints " << n << ", codes " << ncodes << ", code "
                                         << c;
            for (int i = 0; i < n; ++i) x.data()[i] = -0.0;
            for (int i = 0; i < n * ncodes; ++i) codes.data()[i] = 1.0;
            for (int width : {1, 2, 7, 40}) {
                row().crosscorr_codes(x.data(), codes.data(), ncodes, n, weights.data(), width,
                                      sums.data());
                for (int c = 0; c < ncodes; ++c)
                    EXPECT_SAME(sums[c], 0.0)
                        << "npoints " << n << ", width " << width << ", code " << c;
            }
        }
    }
}

// One code against many objects, objects across the tile's lanes: object counts that hit the
// blocks (4, 8 and 16 objects) and remainders that take the tile or go lane per lag, the shapes
// of the multi-code sums (windows wider than the pattern among them), special values at the ends,
// and code and objects starting at every offset of a 64-byte line.
TEST_P(RowTest, ObjectSumsMatchReference) {
    struct Shape {
        int npoints, width;
    };
    const Shape shapes[] = {{0, 5},  {1, 1},   {1, 2},   {2, 3},    {3, 20},   {5, 5},
                            {17, 2}, {17, 20}, {64, 1},  {64, 49},  {129, 3},  {257, 20},
                            {257, 97}, {300, 4}, {513, 7}, {40, 0},  {9, -3}};
    const int counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 19, 20, 21, 25,
                          31, 32, 33, 47, 64, 65};
    std::mt19937_64 rng(13);
    for (const Shape& shape : shapes) {
        const int n = shape.npoints, width = shape.width;
        for (int nobjects : counts) {
            const int offset = static_cast<int>(rng() % 8);
            MarginedPatterns code(n + 8), data(static_cast<std::ptrdiff_t>(n) * nobjects + 8);
            double* y = code.data() + offset;
            double* objects = data.data() + (offset + 3) % 8;
            fill(y, n, rng, rng() & 1);
            for (int o = 0; o < nobjects; ++o) fill(objects + o * n, n, rng, (rng() & 3) == 0);
            const std::vector<double> weights = random_weights(width, rng);
            std::vector<double> sums(nobjects + 1, -7.0), expected(nobjects + 1, -7.0);
            row().crosscorr_objects(y, objects, nobjects, n, weights.data(), width, sums.data());
            reference().crosscorr_objects(y, objects, nobjects, n, weights.data(), width,
                                          expected.data());
            for (int o = 0; o <= nobjects; ++o)
                EXPECT_SAME(sums[o], expected[o]) << "npoints " << n << ", objects " << nobjects
                                                  << ", width " << width << ", object " << o;
        }
    }
}

// With the objects in the tile, the tile's forward chain is the reference's backward sum: the
// two must join the total the other way round. Here the order decides the result: x = (1, a),
// y = (1, b), width 2, weight 1 give S = (1 + b) + a = 1 + 4 ulp, where (1 + a) + b = 1 + 3 ulp.
// Every object of whole blocks, and of a last block that takes the tile, is x.
TEST_P(RowTest, ObjectSumsAddBackwardAndForwardInTheReferenceOrder) {
    const double a = std::ldexp(1.0, -50), b = std::ldexp(-1.25, -53);
    const double weights[] = {kNaN, 1.0};
    const double expected = (1.0 + b) + a;
    ASSERT_EQ(expected, 1.0 + std::ldexp(4.0, -52));
    ASSERT_NE(expected, (1.0 + a) + b);
    const double y[] = {1.0, b};
    const int block = row().block_patterns, lanes = row().lanes;
    for (int nobjects : {block, 2 * block, block + lanes, block + lanes / 2 + 1, 3}) {
        std::vector<double> data(2 * static_cast<std::size_t>(nobjects));
        for (int o = 0; o < nobjects; ++o) {
            data[2 * o] = 1.0;
            data[2 * o + 1] = a;
        }
        std::vector<double> sums(nobjects);
        row().crosscorr_objects(y, data.data(), nobjects, 2, weights, 2, sums.data());
        for (int o = 0; o < nobjects; ++o)
            EXPECT_SAME(sums[o], expected) << "objects " << nobjects << ", object " << o;
    }
}

// As CodeLanesGetNoExtraTerms, with the objects in the lanes: objects ending in an infinity show
// any term past a chain's overlap or from a padding lane as NaN, and an all -0.0 code shows a
// chain that does not start from +0.0.
TEST_P(RowTest, ObjectLanesGetNoExtraTerms) {
    for (int n : {1, 2, 5, 9, 17, 41, 100, 300}) {
        for (int nobjects : {3, 9, 17, 21, 70}) {
            MarginedPatterns y(n), data(static_cast<std::ptrdiff_t>(n) * nobjects);
            for (int i = 0; i < n; ++i) y.data()[i] = 1.0;
            for (int i = 0; i < n * nobjects; ++i) data.data()[i] = 1.0;
            for (int o = 0; o < nobjects; ++o) data.data()[o * n + n - 1] = kInf;
            std::vector<double> weights(40, 0.5);
            weights[0] = kNaN;
            std::vector<double> sums(nobjects);
            row().crosscorr_objects(y.data(), data.data(), nobjects, n, weights.data(), 40,
                                    sums.data());
            for (int o = 0; o < nobjects; ++o)
                EXPECT_EQ(sums[o], kInf) << "npoints " << n << ", objects " << nobjects
                                         << ", object " << o;
            for (int i = 0; i < n; ++i) y.data()[i] = -0.0;
            for (int i = 0; i < n * nobjects; ++i) data.data()[i] = 1.0;
            for (int width : {1, 2, 7, 40}) {
                row().crosscorr_objects(y.data(), data.data(), nobjects, n, weights.data(), width,
                                        sums.data());
                for (int o = 0; o < nobjects; ++o)
                    EXPECT_SAME(sums[o], 0.0)
                        << "npoints " << n << ", width " << width << ", object " << o;
            }
        }
    }
}

// The lag-0 sums of a batch of objects against a batch of codes, on batches that hit the groups
// of objects (6 and 12) and the blocks of codes; rows past the batch stay as they were.
TEST_P(RowTest, ObjectBatchSumsMatchReference) {
    std::mt19937_64 rng(5);
    for (int n : {0, 1, 5, 130, 513}) {
        for (int nobjects : {1, 5, 6, 7, 12, 13, 25, 32, 61, ks::kTiledObjects}) {
            for (int ncodes : {1, 3, 4, 5, 8, 9, 16, 17, 33, 63, ks::kCodeBatch}) {
                MarginedPatterns data(static_cast<std::ptrdiff_t>(n) * nobjects),
                    codes(static_cast<std::ptrdiff_t>(n) * ncodes);
                for (int o = 0; o < nobjects; ++o) fill(data.data() + o * n, n, rng, (rng() & 3) == 0);
                for (int c = 0; c < ncodes; ++c) fill(codes.data() + c * n, n, rng, (rng() & 3) == 0);
                const std::size_t cells = static_cast<std::size_t>(ks::kTiledObjects) * ks::kCodeBatch;
                std::vector<double> sums(cells, -7.0), expected(cells, -7.0);
                row().corr_objects_codes(data.data(), nobjects, codes.data(), ncodes, n,
                                         sums.data());
                reference().corr_objects_codes(data.data(), nobjects, codes.data(), ncodes, n,
                                               expected.data());
                for (int o = 0; o < ks::kTiledObjects; ++o)
                    for (int c = 0; c < (o < nobjects ? ncodes : ks::kCodeBatch); ++c)
                        EXPECT_SAME(sums[o * ks::kCodeBatch + c], expected[o * ks::kCodeBatch + c])
                            << "npoints " << n << ", objects " << nobjects << ", codes " << ncodes
                            << ", object " << o << ", code " << c;
            }
        }
    }
}

// Norms of patterns anywhere in memory, several at once: counts that hit the groups of chains
// (12) and their remainders, every window kind, special values at the ends.
TEST_P(RowTest, ManyNormsMatchReference) {
    std::mt19937_64 rng(17);
    for (int n : {0, 1, 2, 5, 17, 100, 257}) {
        for (int width : {-1, 0, 1, 2, 7, 21}) {
            for (int count : {0, 1, 2, 11, 12, 13, 25, 64}) {
                std::vector<std::unique_ptr<GuardedArray>> arrays;
                std::vector<const double*> patterns;
                for (int i = 0; i < count; ++i) {
                    arrays.push_back(std::make_unique<GuardedArray>(n));
                    fill(arrays.back()->data(), n, rng, (rng() & 3) == 0);
                    patterns.push_back(arrays.back()->data());
                }
                const std::vector<double> weights = random_weights(width, rng);
                std::vector<double> norms(count + 1, -7.0), expected(count + 1, -7.0);
                row().autocorr_many(patterns.data(), count, n, weights.data(), width, norms.data());
                ks::autocorr_many_scalar(patterns.data(), count, n, weights.data(), width,
                                         expected.data());
                for (int i = 0; i <= count; ++i) {
                    EXPECT_SAME(norms[i], expected[i])
                        << "npoints " << n << ", width " << width << ", count " << count << ", " << i;
                    if (i < count) {
                        EXPECT_SAME(expected[i],
                                    ks::autocorr_scalar(patterns[i], n, weights.data(), width));
                    }
                }
            }
        }
    }
}

TEST_P(RowTest, MoveCodeMatchesReference) {
    std::mt19937_64 rng(11);
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 17, 1001}) {
        for (double rate : {0.05, -0.5, 0.0, 1.0 / 3.0, kNaN}) {
            GuardedArray code(n), moved(n), object(n);
            fill(code.data(), n, rng, true);
            fill(object.data(), n, rng, true);
            for (int m = 0; m < n; ++m) moved[m] = code[m];
            row().move_code(moved.data(), object.data(), n, rate);
            reference().move_code(code.data(), object.data(), n, rate);
            for (int m = 0; m < n; ++m)
                EXPECT_SAME(moved[m], code[m])
                    << "npoints " << n << ", rate " << rate << ", m " << m;
        }
    }
}

// Random objects and codes, with two equal codes (a tie), a zero code (NaN similarity), a NaN
// norm, an infinite value, more codes than one block of sums holds and more objects than one
// batch. Code counts with a last block of at most half a vector (1, 2, 3, 17, 18, 130) send those
// codes through the objects' tile, after the leading codes; the last code, equal to code 3, ties
// across the two. Two codes are wcc()'s call, the same code with the norm negated.
TEST_P(RowTest, AssignmentMatchesReference) {
    struct Shape {
        int nobj, npoints;
    };
    std::mt19937_64 rng(3);
    for (const Shape shape : {Shape{25, 61}, Shape{70, 300}, Shape{33, 5}})
    for (int width : {1, 2, 20}) {
        for (int ncodes : {1, 2, 3, 9, 16, 17, 18, 64, 70, 130}) {
            const int nobj = shape.nobj;
            const int n = shape.npoints;
            std::vector<double> data(nobj * n), codes(static_cast<std::size_t>(ncodes) * n);
            std::uniform_real_distribution<double> u(-0.2, 1.0);
            for (double& v : data) v = u(rng);
            for (double& v : codes) v = u(rng);
            // An infinite object (NaN or infinite similarities) and signed zeros in a code.
            data[4 * n + n / 2] = kInf;
            codes[(ncodes / 2) * n] = -0.0;
            if (ncodes > 5) {
                for (int m = 0; m < n; ++m) codes[5 * n + m] = codes[3 * n + m];
                for (int m = 0; m < n; ++m) codes[1 * n + m] = 0.0;
            }
            if (ncodes > 6)
                for (int m = 0; m < n; ++m) codes[(ncodes - 1) * n + m] = codes[3 * n + m];
            for (int m = 0; m < n; ++m) data[2 * n + m] = codes[(ncodes - 1) * n + m];
            const std::vector<double> weights = random_weights(width, rng);
            std::vector<double> data_acors(nobj), code_acors(ncodes);
            ks::norms_of(reference(), data.data(), nobj, n, weights.data(), width,
                         data_acors.data());
            ks::norms_of(reference(), codes.data(), ncodes, n, weights.data(), width,
                         code_acors.data());
            if (ncodes > 7) code_acors[7] = kNaN;
            // wcc()'s call: a code twice, its norm negated the second time (summed once)
            if (ncodes == 2) {
                for (int m = 0; m < n; ++m) codes[n + m] = codes[m];
                code_acors[1] = -code_acors[0];
            }
            std::vector<double> norms(nobj);
            ks::norms_of(row(), data.data(), nobj, n, weights.data(), width, norms.data());
            for (int i = 0; i < nobj; ++i) EXPECT_SAME(norms[i], data_acors[i]) << "object " << i;

            std::vector<int> winners(nobj, -9), expected_winners(nobj, -9);
            std::vector<double> best(nobj), expected_best(nobj);
            ks::assign_to_codes(row(), data.data(), data_acors.data(), codes.data(),
                                code_acors.data(), width, weights.data(), winners.data(),
                                best.data(), nobj, n, ncodes);
            ks::assign_to_codes(reference(), data.data(), data_acors.data(), codes.data(),
                                code_acors.data(), width, weights.data(), expected_winners.data(),
                                expected_best.data(), nobj, n, ncodes);
            for (int i = 0; i < nobj; ++i) {
                EXPECT_EQ(winners[i], expected_winners[i])
                    << "width " << width << ", codes " << ncodes << ", object " << i;
                EXPECT_SAME(best[i], expected_best[i])
                    << "width " << width << ", codes " << ncodes << ", object " << i;
            }
        }
    }
}

// The choice of row from what the CPU offers and the OS saves; wider sets missing, the
// narrower row is chosen.
TEST(Dispatch, WidestRowTheCpuRuns) {
    struct Row {
        ks::CpuFeatures cpu;
        Isa expected;
    };
    const bool x86 =
#if defined(__x86_64__)
        true;
#else
        false;
#endif
    const Row rows[] = {
        {{false, false, false, false, false}, Isa::scalar},
        {{true, false, false, false, false}, x86 ? Isa::sse2 : Isa::scalar},
        {{true, true, false, false, false}, x86 ? Isa::sse2 : Isa::scalar},  // OS saves no YMM
        {{true, true, false, true, false}, x86 ? Isa::avx2 : Isa::scalar},
        {{true, false, true, true, true}, x86 ? Isa::sse2 : Isa::scalar},  // no AVX2, no AVX-512
        {{true, true, true, true, false}, x86 ? Isa::avx2 : Isa::scalar},  // OS saves no ZMM
        {{true, true, true, true, true}, x86 ? Isa::avx512 : Isa::scalar},
    };
    int i = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(ks::widest_isa(r.cpu), r.expected) << "row " << i;
        EXPECT_EQ(ks::kernels_for(ks::widest_isa(r.cpu)).isa, r.expected) << "row " << i;
        ++i;
    }
}

TEST(Dispatch, ActiveRowIsTheWidestTheCpuRuns) {
    const Isa cpu = ks::widest_isa(ks::read_cpu_features());
    EXPECT_EQ(ks::active_kernels().isa, cpu);
    EXPECT_EQ(&ks::active_kernels(), &ks::kernels_for(cpu));
#if defined(__x86_64__)
    EXPECT_GE(static_cast<int>(cpu), static_cast<int>(Isa::sse2));
#endif
}

}  // namespace
