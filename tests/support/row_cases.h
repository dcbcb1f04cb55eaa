// Kernel rows as test parameters: a row, its name in the test's name, and what the CPU must run.
#ifndef KELVARA_TESTS_ROW_CASES_H
#define KELVARA_TESTS_ROW_CASES_H

#include "dispatch.h"
#include "lanes8_row.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kelvara {
namespace testing_support {

struct RowCase {
    const char* name;
    const similarity::KernelTable* row;
    similarity::Isa needs;  // skipped unless the CPU can run this
};

// The one list of rows the tests run: the scalar reference, the instruction sets' rows (skipped
// where the CPU lacks them), and the eight lanes on plain arrays (the AVX-512 row's logic on any
// CPU). Tests take it as testing::ValuesIn(kernel_rows()).
inline std::vector<RowCase> kernel_rows() {
    return {RowCase{"scalar", &similarity::kScalarKernels, similarity::Isa::scalar},
            RowCase{"sse2", &similarity::kSse2Kernels, similarity::Isa::sse2},
            RowCase{"avx2", &similarity::kAvx2Kernels, similarity::Isa::avx2},
            RowCase{"avx512", &similarity::kAvx512Kernels, similarity::Isa::avx512},
            RowCase{"lanes8", &similarity::kLanes8Kernels, similarity::Isa::scalar}};
}

inline void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

inline std::string row_name(const testing::TestParamInfo<RowCase>& info) { return info.param.name; }

// A test over the rows that skips a row this CPU cannot run.
class RowCaseTest : public testing::TestWithParam<RowCase> {
protected:
    void SetUp() override {
        const similarity::Isa cpu = similarity::widest_isa(similarity::read_cpu_features());
        if (static_cast<int>(cpu) < static_cast<int>(GetParam().needs))
            GTEST_SKIP() << "this CPU lacks " << GetParam().name;
    }
    const similarity::KernelTable& row() const { return *GetParam().row; }
};

}  // namespace testing_support
}  // namespace kelvara

#endif
