#include "qxInterface/qxCore/save/zview/zview_file.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/exception_text.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

std::vector<std::string> lines(const sfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ZViewTest : public ::testing::Test {
protected:
  // The header's date is local time: the tests read it in UTC.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) previousTz_ = tz;
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", previousTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  test::TempDir dir;
  std::string previousTz_;
  bool hadTz_ = false;
  sfs::path templates() const { return dir / "templates"; }
};

TEST_F(ZViewTest, DefaultTemplateIsCreatedInTheGivenFolder) {
  EXPECT_EQ(zviewDefaultTemplate().size(), 1000u);
  auto fixture = test::makeSaveFixtureCase("impedance");
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  EXPECT_EQ(zview.save(fixture.tree), 2u);
  EXPECT_EQ(test::readFile(templates() / "savefile_template.txt"), std::string(zviewDefaultTemplate()));
}

TEST_F(ZViewTest, ImpedanceFileHasOneHeaderAndCountedRows) {
  auto fixture = test::makeSaveFixtureCase("impedance");
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  zview.save(fixture.tree);
  const auto all = lines(dir / "run_000" / "dev1234_imps_0_sample_00000.txt");
  ASSERT_EQ(all.size(), 24u + 5u);
  EXPECT_EQ(all[0], "ZPLOT2 ASCII\r");
  EXPECT_EQ(all[21], "  Data Points:                0\r");
  EXPECT_EQ(all[3], "  Date:                       03-07-2023\r");  // TZ=UTC
  EXPECT_EQ(all[4], "  Time:                       14:05:09\r");
  // Frequency, drive, bias, time, real, imag in "%e".
  EXPECT_EQ(all[24], "1.000000e+03\t1.000000e-01\t0.000000e+00\t0.000000e+00\t6.172839e+00\t-3.703704e-01\t"
                     "0.0000E+00\t0\t0\r");
}

// The header is stamped in whole seconds when a chunk is made; the file
// shows that moment in local time.
TEST_F(ZViewTest, DateAndTimeAreTheLocalTimeOfTheChunksCreation) {
  setenv("TZ", "XST-5:30", 1);  // local time off UTC by a fraction of an hour
  tzset();
  auto fixture = test::makeSaveFixtureCase("impedance");
  const ChunkHeader stamped(7, "now");
  auto& node = dynamic_cast<qxData<CoreImpedanceSample>&>(*fixture.tree.at("/dev1234/imps/0/sample"));
  for (auto& chunk : node.chunks) chunk->header->systemtime = stamped.systemtime;
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  zview.save(fixture.tree);
  const auto all = lines(dir / "run_000" / "dev1234_imps_0_sample_00000.txt");
  ASSERT_GT(all.size(), 4u);
  const auto seconds = static_cast<std::time_t>(stamped.systemtime);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[64];
  char time[64];
  std::strftime(date, sizeof date, "  Date:                       %m-%d-%Y\r", &local);
  std::strftime(time, sizeof time, "  Time:                       %H:%M:%S\r", &local);
  EXPECT_EQ(all[3], date);
  EXPECT_EQ(all[4], time);
}

TEST_F(ZViewTest, IntegerPlaceholdersAreWrittenAsIntegers) {
  sfs::create_directories(templates());
  test::writeFile(templates() / "savefile_template.txt",
                  "H ${numpoints}\n${flags} ${timestamp} ${counter} ${timestamp} ${voltage}\n");
  auto fixture = test::makeSaveFixtureCase("impedance");
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  zview.save(fixture.tree);
  const auto all = lines(dir / "run_000" / "dev1234_imps_0_sample_00000.txt");
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], "H 0");
  EXPECT_EQ(all[1], "0 5000000 0 5000000 ${voltage}");
  EXPECT_EQ(all[4], "9 5003000 3 5003000 ${voltage}");
}

// The second sweeper wave's "phase" and "flags" columns are two points short.
TEST_F(ZViewTest, ShortSweeperColumnsGiveNaNAndZero) {
  sfs::create_directories(templates());
  test::writeFile(templates() / "savefile_template.txt", "H ${numpoints}\n${counter} ${phase} ${flags}\n");
  auto fixture = test::makeSaveFixtureCase("impedance");
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  zview.save(fixture.tree);
  const auto all = lines(dir / "run_000" / "dev1234_sweeps_0_sample_00000.txt");
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all[7], "H 6");
  EXPECT_EQ(all[11], "3 7.500000e-01 3");
  EXPECT_EQ(all[12], "4 nan 0");
  EXPECT_EQ(all[13], "5 nan 0");
}

TEST_F(ZViewTest, DataWithNoZViewFormIsRefusedAndWritesNothing) {
  auto fixture = test::makeSaveFixtureCase("grid");
  fixture.tree.erase("/dev1234/imps/0/sample");
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  const auto message = test::messageOf<QXException>([&] { zview.save(fixture.tree); });
  EXPECT_NE(message.find("has no ZView form"), std::string::npos) << message;
  EXPECT_NE(message.find("/dev1234/scopes/0/wave"), std::string::npos) << message;
  EXPECT_FALSE(sfs::exists(dir / "run_000"));
}

TEST_F(ZViewTest, TemplatePiecesAreFilledInOnePass) {
  sfs::create_directories(templates());
  // Unknown names, an unclosed "${" and a name of the row in the header all
  // stay as written.
  test::writeFile(templates() / "savefile_template.txt",
                  "${${numpoints}} ${frequency} ${ ${numpoints\n"
                  "${counter}${counter}|${nope}|${counter\n");
  auto fixture = test::makeSaveFixtureCase("impedance");
  ZViewInterface zview(dir.str(), "run", 0, true, templates().string());
  zview.save(fixture.tree);
  const auto all = lines(dir / "run_000" / "dev1234_imps_0_sample_00000.txt");
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], "${0} ${frequency} ${ ${numpoints");
  EXPECT_EQ(all[1], "00|${nope}|${counter");
  EXPECT_EQ(all[5], "44|${nope}|${counter");
}

TEST_F(ZViewTest, ATemplateBeyondItsLimitIsRefusedWithItsName) {
  sfs::create_directories(templates());
  const auto path = templates() / "savefile_template.txt";
  test::writeFile(path, std::string(kMaxSaveTemplateBytes - 20, 'h') + "\n${frequency}\n");
  auto fixture = test::makeSaveFixtureCase("impedance");
  EXPECT_EQ(test::messageOf<QXException>(
                [&] { ZViewInterface(dir.str(), "run", 0, true, templates().string()).save(fixture.tree); }),
            test::kNoException);
  test::writeFile(path, std::string(kMaxSaveTemplateBytes, 'h') + "\n${frequency}\n");
  const auto message = test::messageOf<QXException>(
      [&] { ZViewInterface(dir.str(), "big", 0, true, templates().string()).save(fixture.tree); });
  EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  EXPECT_NE(message.find("too large"), std::string::npos) << message;
  EXPECT_FALSE(sfs::exists(dir / "big_000"));
}

}  // namespace
}  // namespace qorvex
