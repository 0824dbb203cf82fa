// Memory of a compile by the size of its source: sources of dense
// statements of 1, 2 and 4 MiB, each compiled in a child process. The rise
// of the resident high-water mark grows linearly with the source and stays
// within the multiple docs/cadl.md states (the source limit of 16 MiB keeps
// a compile near a gigabyte at the most).
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "support/param_names.hpp"
#include "support/process_memory.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace qorvex::awg {
namespace {

constexpr long long kMiB = 1 << 20;
// What docs/cadl.md states: at most this many bytes of memory a byte of
// source, beside the compiler's own.
constexpr long long kBytesPerSourceByte = 96;
constexpr long long kCompilerOwn = 96 * kMiB;

struct SourceCase {
  std::string name;
  std::string head;
  std::string statement;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class SourceMemory : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceMemory, GrowsLinearlyWithinTheStatedMultiple) {
  const auto& c = GetParam();
  std::vector<long long> peaks;
  for (const long long size : {kMiB, 2 * kMiB, 4 * kMiB}) {
    std::string source = c.head;
    source.reserve(static_cast<std::size_t>(size));
    while (static_cast<long long>(source.size() + c.statement.size()) <= size) source += c.statement;
    const long long bound = kBytesPerSourceByte * size + kCompilerOwn;
    const long long peak = test::peakRiseInChild(
        [&] {
          AWGCompilerConfig config;
          config.deviceType = deviceBriskSG;
          config.baseAddress = 0x80000000u;
          AWGCompilerImpl driver(config);
          driver.compileString(source);
        },
        2 * bound);
    std::cout << "source memory: " << c.name << ", " << source.size() << " bytes, peak " << peak << " bytes ("
              << static_cast<double>(peak) / static_cast<double>(source.size()) << " a byte)\n";
    ASSERT_GE(peak, 0) << c.name << " at " << size << " bytes";
    EXPECT_LE(peak, bound) << c.name << " at " << size << " bytes";
    peaks.push_back(peak);
  }
  // Each doubling adds about as much as the one before it, not more.
  EXPECT_LE(peaks[2] - peaks[1], 5 * (peaks[1] - peaks[0]) / 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, SourceMemory,
                         ::testing::Values(SourceCase{"assignments", "var a = 0;\n", "a = a + 1;\n"},
                                           SourceCase{"waits", "", "wait(1);\n"}),
                         test::CaseName());

}  // namespace
}  // namespace qorvex::awg
