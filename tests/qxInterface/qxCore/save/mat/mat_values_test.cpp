// Storage of MAT array values: buffers from kMatMappedValueBytes up are
// mapped on their own for huge pages and kept for the next save, and the
// columns a save gathers into them reach the file exactly, on both sides of
// that size.
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "qxInterface/qxCore/save/mat/mat_values.hpp"
#include "support/address_sanitizer.hpp"
#include "support/temp_dir.hpp"
#include "mat_test_access.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace qorvex {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

long threadMinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

bool hugePagesOff() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return modes.empty() || modes.find("[never]") != std::string::npos;
}

TEST(MatValuesTest, LargeBuffersStartOnAHugePageAndFillWithAFaultPerHugePage) {
  constexpr std::size_t kCount = (std::size_t{16} << 20) / sizeof(double);
  MatValues<double> values;
  values.reserve(kCount);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kHugePage, 0u);
  if (hugePagesOff()) GTEST_SKIP() << "transparent huge pages are off on this system";
  const long before = threadMinorFaults();
  for (std::size_t i = 0; i < kCount; ++i) values.push_back(static_cast<double>(i));
  const long faults = threadMinorFaults() - before;
  // 4096 faults on 4 KiB pages, 8 on huge pages; a sixteenth of the former
  // leaves room for pages the kernel could not grant huge.
  EXPECT_LT(faults, 256) << faults << " page faults filling 16 MiB";
  EXPECT_EQ(values[kCount - 1], static_cast<double>(kCount - 1));
}

// The next save of the same size writes into the pages of the last one
// instead of faulting in fresh ones.
TEST(MatValuesTest, ABufferGivenBackIsFilledAgainWithoutPageFaults) {
  constexpr std::size_t kCount = (std::size_t{8} << 20) / sizeof(double) - 3;
  const double* first = nullptr;
  {
    MatValues<double> values(kCount, 1.0);
    first = values.data();
  }
  MatValues<double> values;
  values.reserve(kCount);
  EXPECT_EQ(values.data(), first);
  const long before = threadMinorFaults();
  for (std::size_t i = 0; i < kCount; ++i) values.push_back(static_cast<double>(i));
  const long faults = threadMinorFaults() - before;
  // Fresh memory: 4 faults on huge pages, 2048 on 4 KiB pages.
  EXPECT_LT(faults, 2) << faults << " page faults filling 8 MiB again";
  EXPECT_EQ(values[kCount - 1], static_cast<double>(kCount - 1));
}

// The kilobytes of the mapping holding `address` whose pages were handed back
// lazily (the system may take them, and each costs a fault when written again).
long lazyFreeKilobytesAt(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = begin <= at && at < end;
      continue;
    }
    if (inside && line.rfind("LazyFree:", 0) == 0) return std::stol(line.substr(9));
  }
  return -1;
}

// Columns below a huge page (those of a result saved in many chunks) keep
// their pages between saves: handed back lazily, every save faulted them all
// in again.
TEST(MatValuesTest, BuffersBelowAHugePageKeepTheirPagesWhenGivenBack) {
  for (const std::size_t count : {kMatMappedValueBytes / sizeof(double), (std::size_t{1} << 20) / sizeof(double) + 3,
                                  (std::size_t{3} << 19) / sizeof(double) + 5}) {
    SCOPED_TRACE(count);
    const double* kept = nullptr;
    {
      MatValues<double> values(count, 1.0);
      kept = values.data();
    }
    EXPECT_EQ(lazyFreeKilobytesAt(kept), 0) << "pages of a kept buffer handed back";
    MatValues<double> values(count, 2.0);
    EXPECT_EQ(values.data(), kept);
  }
}

// Mapped buffers bypass the sanitizer's allocator: they must still show it
// a write past the values asked for, and one into a buffer given back to be
// kept, as the heap would. Lengths on a mapping step, between steps, and on
// huge pages with a partly used last one.
TEST(MatValuesDeathTest, AccessesOutsideTheValuesInUseAreReportedBySanitizer) {
  if (!test::kAddressSanitizerBuild) GTEST_SKIP() << "only an AddressSanitizer build reports them";
  for (const std::size_t count : {kMatMappedValueBytes / sizeof(double), kMatMappedValueBytes / sizeof(double) + 3,
                                  (std::size_t{2} << 20) / sizeof(double) + 5}) {
    SCOPED_TRACE(count);
    EXPECT_DEATH(
        {
          test::reportToStderr();
          MatValues<double> values(count);
          static_cast<volatile double*>(values.data())[count] = 1.0;
        },
        test::kPoisonedAccessReport);
    EXPECT_DEATH(
        {
          test::reportToStderr();
          double* kept = nullptr;
          {
            MatValues<double> values(count);
            kept = values.data();
          }
          static_cast<volatile double*>(kept)[0] = 1.0;
        },
        test::kPoisonedAccessReport);
  }
}

struct ColumnSizeCase {
  const char* name;
  std::size_t samples;
};
void PrintTo(const ColumnSizeCase& c, std::ostream* os) { *os << c.name; }

class MatLargeColumnTest : public ::testing::TestWithParam<ColumnSizeCase> {};

TEST_P(MatLargeColumnTest, DemodulatorColumnsReadBackAsSaved) {
  const std::size_t n = GetParam().samples;
  auto node = std::make_shared<qxData<CoreDemodSample>>(true);
  node->setModuleNode(true);
  node->growBy(1);
  auto& data = node->lastDataChunk().data;
  data.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(i);
    data.push_back({1000 + i, v + 0.5, -v, 1e5 + v, v / 4, static_cast<std::uint32_t>(i * 7), 0, v * 3, -v * 5});
  }
  test::TempDir dir;
  MATInterface(dir.str(), "big", 0, 0).save({{"/dev1/demods/0/sample", node}});
  const auto variables = readMatFile((dir / "big_000" / "big_00000.mat").string());
  ASSERT_EQ(variables.size(), 1u);
  const auto chunk = test::at(variables[0].second, "demods.sample{1}");

  const auto timestamp = test::valuesOf<std::uint64_t>(test::at(chunk, "timestamp"));
  const auto x = test::valuesOf<double>(test::at(chunk, "x"));
  const auto y = test::valuesOf<double>(test::at(chunk, "y"));
  const auto frequency = test::valuesOf<double>(test::at(chunk, "frequency"));
  const auto phase = test::valuesOf<double>(test::at(chunk, "phase"));
  const auto bits = test::valuesOf<std::uint32_t>(test::at(chunk, "bits"));
  const auto auxin0 = test::valuesOf<double>(test::at(chunk, "auxin0"));
  const auto auxin1 = test::valuesOf<double>(test::at(chunk, "auxin1"));
  for (const auto size : {timestamp.size(), x.size(), y.size(), frequency.size(), phase.size(), bits.size(),
                          auxin0.size(), auxin1.size()}) {
    ASSERT_EQ(size, n);
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = data[i];
    wrong += timestamp[i] != r.timestamp || x[i] != r.x || y[i] != r.y || frequency[i] != r.frequency ||
             phase[i] != r.phase || bits[i] != r.dio || auxin0[i] != r.auxin0 || auxin1[i] != r.auxin1;
  }
  EXPECT_EQ(wrong, 0u) << "samples read back differently";
}

// 8-byte columns just below and at the mapped size, every column mapped with
// a length that is no multiple of the page size, and every column on huge
// pages with a last huge page only partly used.
INSTANTIATE_TEST_SUITE_P(AroundTheMappedSize, MatLargeColumnTest,
                         ::testing::Values(ColumnSizeCase{"BelowOnTheHeap", kMatMappedValueBytes / 8 - 1},
                                           ColumnSizeCase{"AtTheMappedSize", kMatMappedValueBytes / 8},
                                           ColumnSizeCase{"AllMappedOddLength", kMatMappedValueBytes / 4 + 3},
                                           ColumnSizeCase{"AllOnHugePages", (std::size_t{2} << 20) / 4 + 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
