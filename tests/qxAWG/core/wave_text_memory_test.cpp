// Memory of a compile that plays a large CSV wave file: the file is read in
// pieces, so the compile holds its samples and not its text. Each shape
// spends most of its bytes on text that makes no samples (long cells,
// comment lines, comments after the data); the rise of the resident
// high-water mark of the compile, in a child process, must stay within a
// small multiple of the samples the file makes.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "support/param_names.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

namespace qorvex::awg {
namespace {

constexpr long long kMiB = 1 << 20;
constexpr long long kFileBytes = 64 * kMiB;

struct ShapeCase {
  std::string name;
  std::string header;
  std::string line;    // `perLine` samples
  long long perLine;
  long long lines;     // at most, before the file is full
  std::string filler;  // text of no samples after them
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// Writes the header, the lines, then filler lines until the file is
// kFileBytes long; returns the samples written.
long long writeShape(const std::string& path, const ShapeCase& c) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  long long written = 0;
  auto bytes = static_cast<long long>(std::fwrite(c.header.data(), 1, c.header.size(), f));
  for (long long i = 0; i < c.lines && bytes < kFileBytes; ++i, written += c.perLine)
    bytes += static_cast<long long>(std::fwrite(c.line.data(), 1, c.line.size(), f));
  const std::string& filler = c.filler;
  while (!filler.empty() && bytes < kFileBytes) bytes += static_cast<long long>(std::fwrite(filler.data(), 1, filler.size(), f));
  std::fclose(f);
  return written;
}

class WaveTextMemory : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(WaveTextMemory, ACompileHoldsTheSamplesNotTheText) {
  const auto& c = GetParam();
  test::TempDir dir;
  const long long samples = writeShape((dir / "big.csv").string(), c);
  // A sample costs 8 bytes and a marker byte in the read, as much again in
  // the waveform's memory image; the rest is the compiler's own.
  const long long bound = 4 * 9 * samples + 24 * kMiB;
  ASSERT_LT(bound, kFileBytes) << "the shape must hold more text than its bound";
  std::string outcome;
  const long long peak = test::peakRiseInChild(
      [&] {
        AWGCompilerConfig config;
        config.deviceType = deviceBriskSG;
        config.baseAddress = 0x80000000u;
        AWGCompilerImpl driver(config);
        driver.loadWaveformFiles({dir.str()});
        driver.compileString("playWave(\"big\");\n");
      },
      // Room to run out of only far beyond the bound (address space a
      // compile reserves counts here, not only what it touches).
      4 * kFileBytes);
  std::cout << "wave text memory: " << c.name << ", " << kFileBytes << " bytes, " << samples << " samples, peak "
            << peak << " bytes, bound " << bound << "\n";
  EXPECT_NE(peak, -2) << "ran out of four times the file's size";
  EXPECT_GE(peak, 0);
  EXPECT_LE(peak, bound);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WaveTextMemory,
    ::testing::Values(
        // One amplitude a line, written with a hundred digits.
        ShapeCase{"long_cells", "", "0." + std::string(98, '1') + "\n", 1, kFileBytes, ""},
        // A few samples under megabytes of comment lines.
        ShapeCase{"comment_lines", "", "0.5\n", 1, 4096, "% " + std::string(1000, 'c') + "\n"},
        // A comment after every amplitude.
        ShapeCase{"trailing_comments", "", "0.25 % " + std::string(200, 'c') + "\n", 1, kFileBytes, ""},
        // Two channels of a time table, each value led by blanks.
        ShapeCase{"padded_time_columns", "% Time (s),a,b\n", "0.1," + std::string(1000, ' ') + "0.5,-0.5\n", 2,
                  kFileBytes, ""}),
    test::CaseName());

}  // namespace
}  // namespace qorvex::awg
