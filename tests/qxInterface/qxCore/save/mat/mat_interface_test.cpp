// The MAT file writer: names and counters, the path limit, and failures
// that leave neither a file nor advanced counters behind.
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "support/exception_text.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"
#include "mat_test_access.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

std::shared_ptr<QxNode> doubleNode(double value) {
  auto n = std::make_shared<qxData<CoreDouble>>(true);
  n->growBy(1);
  n->lastDataChunk().data.push_back({1, value});
  return n;
}

TEST(MatInterfaceTest, NamesFoldersAndFilesAndCountsThem) {
  test::TempDir dir;
  MATInterface mat(dir.str(), "daq", 0, 3);
  EXPECT_EQ(mat.save({{"/dev1/x", doubleNode(1.0)}}), 1u);
  EXPECT_EQ(mat.save({{"/dev1/x", doubleNode(2.0)}}), 1u);
  EXPECT_TRUE(sfs::exists(dir / "daq_000" / "daq_00003.mat"));
  EXPECT_TRUE(sfs::exists(dir / "daq_000" / "daq_00004.mat"));
  EXPECT_EQ(mat.fileCounter, 5u);
  const auto sizes = sfs::file_size(dir / "daq_000" / "daq_00003.mat") + sfs::file_size(dir / "daq_000" / "daq_00004.mat");
  EXPECT_EQ(mat.totalBytes, sizes);
  EXPECT_EQ(mat.lastTotal, sizes);

  mat.setFolderIndex(0);
  EXPECT_EQ(mat.fileCounter, 5u);
  mat.setFolderIndex(2);
  EXPECT_EQ(mat.fileCounter, 0u);
  EXPECT_EQ(mat.totalBytes, 0u);
  mat.save({{"/dev1/x", doubleNode(3.0)}});
  EXPECT_TRUE(sfs::exists(dir / "daq_002" / "daq_00000.mat"));
}

TEST(MatInterfaceTest, EmptyTreeWritesTheHeaderAndTheEmptyMatrix) {
  test::TempDir dir;
  MATInterface(dir.str(), "e", 0, 0).save({});
  EXPECT_EQ(sfs::file_size(dir / "e_000" / "e_00000.mat"), 184u);
}

TEST(MatInterfaceTest, OneTopLevelVariablePerFirstName) {
  test::TempDir dir;
  MATInterface(dir.str(), "v", 0, 0).save({{"/dev1/x", doubleNode(1.0)}, {"/dev2/y", doubleNode(2.0)}});
  const auto variables = readMatFile((dir / "v_000" / "v_00000.mat").string());
  ASSERT_EQ(variables.size(), 2u);
  EXPECT_EQ(variables[0].first, "dev1");
  EXPECT_EQ(variables[1].first, "dev2");
  EXPECT_EQ(test::valuesOf<double>(test::at(variables[1].second, "y.value")), std::vector<double>{2.0});
}

TEST(MatInterfaceTest, PathOf260UnitsIsWrittenAnd261Refused) {
  test::TempDir dir;
  // dir/base_000/base_00000.mat is 16 characters longer than dir and twice base.
  const std::string even = dir.str().size() % 2 == 0 ? dir.str() : dir.str() + "/dd";
  const std::string base((260 - 16 - even.size()) / 2, 'b');
  MATInterface ok(even, base, 0, 0);
  ASSERT_EQ(ok.filePath().size(), 260u);
  EXPECT_EQ(ok.save({}), 1u);
  MATInterface tooLong(even + "x", base, 0, 0);
  ASSERT_EQ(tooLong.filePath().size(), 261u);
  // A path that long is quoted by its first 256 bytes and its length.
  EXPECT_EQ(test::messageOf<QXAPIException>([&] { tooLong.save({}); }),
            "Too long path string '" + tooLong.filePath().substr(0, 256) + "...' (261 bytes).");
  EXPECT_EQ(tooLong.fileCounter, 0u);
}

TEST(MatInterfaceTest, PathLimitCountsSixteenBitUnits) {
  test::TempDir dir;
  // "é" is two bytes but one unit: 60 of them in the base stay within the limit
  // where 260 bytes of ASCII would not.
  std::string base;
  for (int i = 0; i < 60; ++i) base += "\xC3\xA9";
  MATInterface mat(dir.str(), base, 0, 0);
  ASSERT_GT(mat.filePath().size(), 260u);
  EXPECT_EQ(mat.save({}), 1u);
}

TEST(MatInterfaceTest, UnwritableFileIsReportedAndLeavesNothing) {
  test::TempDir dir;
  sfs::create_directories(dir / "f_000");
  sfs::create_symlink("/dev/full", dir / "f_000" / "f_00000.mat");
  MATInterface mat(dir.str(), "f", 0, 0);
  auto fixture = test::makeSaveFixtureCase("samples");
  const auto message = test::messageOf<QXException>([&] { mat.save(fixture.tree); });
  EXPECT_NE(message.find("f_00000.mat"), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir / "f_000" / "f_00000.mat")));
  EXPECT_EQ(mat.fileCounter, 0u);
  EXPECT_EQ(mat.totalBytes, 0u);
}

TEST(MatInterfaceTest, FailedConversionCreatesNoFile) {
  test::TempDir dir;
  auto scope = std::make_shared<qxData<CoreScopeWave>>(true);
  scope->growBy(1);
  auto w = CoreScopeWave::defaultConstruct();
  w.sampleformat = 3;
  scope->lastDataChunk().data.push_back(w);
  MATInterface mat(dir.str(), "c", 0, 0);
  EXPECT_EQ(test::messageOf<QXException>([&] { mat.save({{"/dev1/scopes/0/wave", scope}}); }),
            "Not supported scope sample format 3");
  EXPECT_FALSE(sfs::exists(dir / "c_000" / "c_00000.mat"));
  EXPECT_EQ(mat.fileCounter, 0u);
}

}  // namespace
}  // namespace qorvex
