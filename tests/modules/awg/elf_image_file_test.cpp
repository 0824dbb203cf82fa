#include "modules/awg/elf_image_file.hpp"

#include "modules/awg/crc16.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "support/address_sanitizer.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qorvex {
namespace {

std::vector<std::uint8_t> randomBytes(std::size_t n) {
  std::mt19937 random(static_cast<std::uint32_t>(n));
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Sizes around the read's 512 KiB pieces: the CRC carries across them.
class ElfImageFileSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ElfImageFileSizes, HoldsTheFileAndItsCrc) {
  test::TempDir dir;
  const auto bytes = randomBytes(GetParam());
  const auto path = test::writeFile(dir / "image.elf", std::string(bytes.begin(), bytes.end()));
  ImageBuffer buffer;
  ElfImageFile image(path.string(), bytes.size(), buffer);
  EXPECT_EQ(image.size(), bytes.size());
  EXPECT_EQ(std::vector<std::uint8_t>(image.bytes().begin(), image.bytes().end()), bytes);
  EXPECT_EQ(image.crc(), crc16CcittFalse(bytes));
  const auto crc = image.crc();
  image.release();
  EXPECT_TRUE(image.bytes().empty());
  EXPECT_EQ(image.size(), bytes.size());
  EXPECT_EQ(image.crc(), crc);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ElfImageFileSizes,
                         ::testing::Values(0, 4, 4099, (512u << 10) - 1, 512u << 10, (512u << 10) + 1,
                                           (1u << 20) + 6),
                         test::CaseName("bytes_"));

// Failures read like the ELF reader's, so the upload reports them alike.
struct RefusalCase {
  std::string name;
  std::function<std::string(const test::TempDir&)> make;  // the path to read
  std::string what;                                        // "<path>" stands for it
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ElfImageFileRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ElfImageFileRefusal, NamesTheFile) {
  test::TempDir dir;
  const std::string path = GetParam().make(dir);
  std::string what = GetParam().what;
  what.replace(what.find("<path>"), 6, path);
  try {
    ImageBuffer buffer;
    ElfImageFile image(path, 64, buffer);
    FAIL() << "read " << image.size() << " bytes";
  } catch (const awg::ElfException& e) {
    EXPECT_EQ(std::string(e.what()), what);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ElfImageFileRefusal,
    ::testing::Values(
        RefusalCase{"missing", [](const test::TempDir& d) { return (d / "missing.elf").string(); },
                    "ELF Exception: '<path>' does not exist"},
        RefusalCase{"directory", [](const test::TempDir& d) { return d.str(); },
                    "ELF Exception: '<path>' is not a valid ELF file: it is a directory, not a regular file"},
        RefusalCase{"above_the_limit",
                    [](const test::TempDir& d) { return test::writeFile(d / "big.elf", std::string(65, 'x')).string(); },
                    "ELF Exception: '<path>' is 65 bytes, more than the limit of 64 bytes"}),
    test::CaseName());

TEST(ElfImageFile, ReadsAFileAtTheLimit) {
  test::TempDir dir;
  const auto path = test::writeFile(dir / "limit.elf", std::string(64, 'y'));
  ImageBuffer buffer;
  EXPECT_EQ(ElfImageFile(path.string(), 64, buffer).size(), 64u);
}

// One buffer for image after image, smaller and larger, as the module uses
// it: each read shows exactly its own file.
TEST(ElfImageFile, ReusedBufferHoldsEachImageInTurn) {
  test::TempDir dir;
  ImageBuffer buffer;
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{4099}, std::size_t{0}, (std::size_t{2} << 20) + 8}) {
    SCOPED_TRACE(size);
    const auto bytes = randomBytes(size);
    const auto path = test::writeFile(dir / "image.elf", std::string(bytes.begin(), bytes.end()));
    const ElfImageFile image(path.string(), std::uint64_t{1} << 30, buffer);
    EXPECT_EQ(std::vector<std::uint8_t>(image.bytes().begin(), image.bytes().end()), bytes);
    EXPECT_EQ(image.crc(), crc16CcittFalse(bytes));
  }
}


// The reused image buffer bypasses the sanitizer's allocator: a read past the
// image in it, or of an image already released, must still be reported as
// the heap's would: past an image that fills a fresh buffer, past one smaller
// than the buffer it reuses, and after the release.
TEST(ElfImageFileDeathTest, AccessesOutsideTheImageAreReportedBySanitizer) {
  if (!test::kAddressSanitizerBuild) GTEST_SKIP() << "only an AddressSanitizer build reports them";
  test::TempDir dir;
  const auto large = test::writeFile(dir / "large.elf", std::string(std::size_t{1} << 20, 'l'));
  const auto small = test::writeFile(dir / "small.elf", std::string(4099, 's'));
  EXPECT_DEATH(
      {
        test::reportToStderr();
        ImageBuffer buffer;
        const ElfImageFile image(large.string(), std::uint64_t{1} << 30, buffer);
        (void)static_cast<const volatile std::uint8_t*>(image.bytes().data())[image.size()];
      },
      test::kPoisonedAccessReport);
  EXPECT_DEATH(
      {
        test::reportToStderr();
        ImageBuffer buffer;
        ElfImageFile(large.string(), std::uint64_t{1} << 30, buffer).release();
        const ElfImageFile image(small.string(), std::uint64_t{1} << 30, buffer);
        (void)static_cast<const volatile std::uint8_t*>(image.bytes().data())[image.size()];
      },
      test::kPoisonedAccessReport);
  EXPECT_DEATH(
      {
        test::reportToStderr();
        ImageBuffer buffer;
        ElfImageFile image(large.string(), std::uint64_t{1} << 30, buffer);
        const std::uint8_t* bytes = image.bytes().data();
        image.release();
        (void)static_cast<const volatile std::uint8_t*>(bytes)[0];
      },
      test::kPoisonedAccessReport);
}

}  // namespace
}  // namespace qorvex
