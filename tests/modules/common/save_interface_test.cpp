#include "modules/common/save_interface.hpp"
#include "save_test_support.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <thread>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

struct SaveInterfaceTest : ::testing::Test {
  test::TempDir dir{"qorvex-save"};
  test::RecordingWriter writer{saveFormatMat};
  DeviceType device;
  std::string module = "sweep";

  CoreNodeTree tree(std::size_t chunks = 1) { return CoreNodeTree{{"/dev1/demods/0/sample", test::doubleNode(chunks)}}; }
  SaveSettings settings(std::int32_t mode = saveModeWhole, std::int32_t format = saveFormatMat) {
    SaveSettings s;
    s.directory = dir.str();
    s.saveMode = mode;
    s.fileFormat = format;
    return s;
  }
  void save(SaveInterface& io, const std::string& name, std::int32_t mode = saveModeWhole) {
    auto t = tree(2);
    io.save(t, dir.str(), name, settings(mode), module, device);
  }
};

TEST_F(SaveInterfaceTest, FirstSaveUsesIndexZeroThenTheNextAfterTheLargest) {
  SaveInterface io("");
  save(io, "sweep");
  EXPECT_TRUE(sfs::is_directory(dir / "sweep_000"));
  sfs::create_directory(dir / "sweep_007");
  save(io, "sweep");
  EXPECT_TRUE(sfs::is_directory(dir / "sweep_008"));
  ASSERT_EQ(writer.taken().size(), 2u);
  EXPECT_EQ(writer.taken()[1].index, 8u);
}

struct NameCase {
  const char* fileName;
  const char* folder;
};
void PrintTo(const NameCase& c, std::ostream* os) { test::printFields(c, os); }
class HostileNames : public SaveInterfaceTest, public ::testing::WithParamInterface<NameCase> {};
TEST_P(HostileNames, AreSavedUnderTheirPlainTextName) {
  // A name that would mean something as a regular expression, or that tries
  // to leave the directory, is only ever a name.
  SaveInterface io("");
  save(io, GetParam().fileName);
  save(io, GetParam().fileName);
  EXPECT_TRUE(sfs::is_directory(dir / (std::string(GetParam().folder) + "_000")));
  EXPECT_TRUE(sfs::is_directory(dir / (std::string(GetParam().folder) + "_001")));
}
INSTANTIATE_TEST_SUITE_P(Cases, HostileNames,
                         ::testing::Values(NameCase{"run(1)", "run(1)"}, NameCase{"a[b", "a[b"},
                                           NameCase{"x.*", "x.*"}, NameCase{"../data/x", "datax"},
                                           NameCase{"a&b", "a&amp;b"}, NameCase{"&#65;b", "Ab"},
                                           NameCase{"a\\b", "ab"}), test::CaseName());

TEST_F(SaveInterfaceTest, StrayAndForeignFoldersAreSkipped) {
  for (const char* name : {"sweep_1b", "sweep_", "sweep_-3", "xsweep_40", "sweep_99999999999", "sweep_3.5"}) {
    sfs::create_directory(dir / name);
  }
  sfs::create_directory(dir / "sweep_002");
  std::ofstream((dir / "sweep_050").string()) << "a file, not a folder";
  SaveInterface io("");
  EXPECT_EQ(io.nextFolderIndex("sweep"), 0u);  // no current directory yet
  save(io, "sweep");
  EXPECT_TRUE(sfs::is_directory(dir / "sweep_003"));
}

TEST_F(SaveInterfaceTest, TwoSaversUnderOneNameNeverShareAFolder) {
  SaveInterface first("");
  SaveInterface second("");
  constexpr int perThread = 20;
  std::thread a([&] {
    for (int i = 0; i < perThread; ++i) save(first, "run");
  });
  std::thread b([&] {
    for (int i = 0; i < perThread; ++i) save(second, "run");
  });
  a.join();
  b.join();
  std::set<std::uint64_t> indices;
  for (const auto& s : writer.taken()) EXPECT_TRUE(indices.insert(s.index).second) << s.index;
  EXPECT_EQ(indices.size(), 2u * perThread);
}

TEST_F(SaveInterfaceTest, AutosaveFoldersAndCounter) {
  SaveInterface io("");
  save(io, "daq", saveModeAutosaveStart);
  save(io, "daq", saveModeAutosaveContinue);
  save(io, "daq", saveModeAutosaveContinue);
  const auto saves = writer.taken();
  // MAT autosaves write one file per chunk: two chunks per save.
  ASSERT_EQ(saves.size(), 6u);
  for (const auto& s : saves) {
    EXPECT_EQ(s.base, "daq_autosave");
    EXPECT_EQ(s.index, 0u);
  }
  EXPECT_EQ(saves.front().counter, 0u);
  EXPECT_EQ(saves.back().counter, 5u);
}

TEST_F(SaveInterfaceTest, ContinuingAutosaveWithoutStartTakesItsOwnFolder) {
  sfs::create_directory(dir / "daq_autosave_000");  // another module's
  SaveInterface io("");
  save(io, "daq", saveModeAutosaveContinue);
  EXPECT_EQ(writer.taken().front().index, 1u);
}

TEST_F(SaveInterfaceTest, SubFolderIsOneMoreLevel) {
  SaveInterface io("session 7");
  save(io, "sweep");
  EXPECT_TRUE(sfs::is_directory(dir / "session 7" / "sweep_000"));
}

TEST_F(SaveInterfaceTest, EmptyTreeCreatesTheDirectoryOnly) {
  SaveInterface io("");
  CoreNodeTree empty;
  const auto target = dir / "new" / "deeper";
  io.save(empty, target.string(), "x", settings(), module, device);
  EXPECT_TRUE(sfs::is_directory(target));
  EXPECT_TRUE(sfs::is_empty(target));
  EXPECT_TRUE(writer.taken().empty());
}

TEST_F(SaveInterfaceTest, FormatsWithoutWriterFailClearlyAndLeaveNothing) {
  SaveInterface io("");
  auto t = tree();
  test::WithoutWriter missing(saveFormatHdf5);
  for (std::int32_t format : {saveFormatHdf5}) {
    try {
      io.save(t, dir.str(), "x", settings(saveModeWhole, format), module, device);
      ADD_FAILURE() << "format " << format << " saved";
    } catch (const QXAPIException& e) {
      EXPECT_NE(std::string(e.what()).find("format is not available in this library."), std::string::npos);
    }
  }
  EXPECT_TRUE(sfs::is_empty(dir.path()));
}

TEST_F(SaveInterfaceTest, InvalidFormatIsRefused) {
  SaveInterface io("");
  auto t = tree();
  try {
    io.save(t, dir.str(), "x", settings(saveModeWhole, 7), module, device);
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Invalid file format: 7.");
  }
}

TEST_F(SaveInterfaceTest, DirectoryBelowAFileFailsWithFileCode) {
  std::ofstream((dir / "plain").string()) << "x";
  SaveInterface io("");
  auto t = tree();
  try {
    io.save(t, (dir / "plain" / "sub").string(), "x", settings(), module, device);
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8011);
  }
}

TEST_F(SaveInterfaceTest, UnwritableDirectoryFailsWithFileCode) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const auto locked = dir / "locked";
  sfs::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  SaveInterface io("");
  auto t = tree();
  try {
    io.save(t, (locked / "sub").string(), "x", settings(), module, device);
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8011);
  }
  ::chmod(locked.c_str(), 0700);
}

TEST(SplitByChunk, TreeKHoldsChunkK) {
  CoreNodeTree tree{{"/dev1/a", test::doubleNode(3)}, {"/dev1/b", test::doubleNode(1)}};
  const auto parts = SaveInterface::splitByChunk(tree);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].size(), 2u);
  EXPECT_EQ(parts[2].size(), 1u);
  auto third = std::dynamic_pointer_cast<qxData<CoreDouble>>(parts[2].at("/dev1/a"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->chunkCount(), 1u);
  EXPECT_EQ(third->lastDataChunk().data.front().value, 2.0);
}

}  // namespace
}  // namespace qorvex

namespace qorvex {
namespace {

// Random folder names around a base name: only "<base>_<decimal up to 32 bits>" count.
TEST(FolderNumbering, RandomNames) {
  std::mt19937 random(12345);
  const std::string alphabet = "ab_0123456789(.*[+-";
  for (int round = 0; round < 20; ++round) {
    test::TempDir dir{"qorvex-fold"};
    const std::string base = round % 2 == 0 ? "a(b" : "r_1";
    std::optional<std::uint64_t> largest;
    for (int i = 0; i < 30; ++i) {
      std::string suffix;
      const int length = 1 + static_cast<int>(random() % 12);
      for (int k = 0; k < length; ++k) suffix += alphabet[random() % alphabet.size()];
      const std::string name = (random() % 3 == 0 ? std::string("x") : std::string()) + base + "_" + suffix;
      std::filesystem::create_directory(dir / name);
      if (name.rfind(base + "_", 0) != 0) continue;
      const auto digits = name.substr(base.size() + 1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      if (digits.size() > 10 || std::stoull(digits) > 4294967295ull) continue;
      const auto n = std::stoull(digits);
      if (!largest || n > *largest) largest = n;
    }
    SaveInterface io("");
    CoreNodeTree empty;
    DeviceType device;
    SaveSettings settings;
    io.save(empty, dir.str(), "x", settings, "m", device);  // sets the directory only
    EXPECT_EQ(io.nextFolderIndex(base), largest ? *largest + 1 : 0) << "round " << round;
  }
}

}  // namespace
}  // namespace qorvex
