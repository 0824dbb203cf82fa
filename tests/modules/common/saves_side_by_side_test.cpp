// Two savers of each writer side by side in one process: the same folder and
// the same names, started together, many rounds, each round from an empty
// folder (so both also create the folders and the ZView template). Each save
// succeeds, and what is left is what the two leave one after the other, in
// one order or the other: the files written in place or added to (HDF5),
// for which both savers are given the same data, or the later of the two
// whole texts of the writers that replace a file, for which each saver has
// its own. Nothing else is left beside them.
#include "modules/common/save_interface.hpp"
#include "modules/impedance/calib_file_writer.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/exception_text.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/saved_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <latch>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

namespace qorvex {
namespace {

using SaveFunction = std::function<void(const std::string& dir, int saver)>;

struct SaverCase {
  const char* label;
  SaveFunction save;
};

void PrintTo(const SaverCase& c, std::ostream* os) { *os << c.label; }

void emptyFolder(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
}

// Both savers started at once; what each raised (kNoException if nothing).
std::array<std::string, 2> saveTogether(const std::function<void(int saver)>& save) {
  std::array<std::string, 2> messages;
  std::latch start(2);
  {
    std::array<std::jthread, 2> savers;
    for (int saver = 0; saver < 2; ++saver) {
      savers[saver] = std::jthread([&, saver] {
        start.arrive_and_wait();
        messages[saver] = test::messageOf([&] { save(saver); });
      });
    }
  }
  return messages;
}

// The files of `left` that differ from, or are missing in, `alone`.
std::string differences(const test::SavedFiles& left, const test::SavedFiles& alone) {
  std::string names;
  for (const auto& [path, text] : left)
    if (alone.count(path) == 0 || alone.at(path) != text) names += " " + path;
  for (const auto& [path, text] : alone)
    if (left.count(path) == 0) names += " (missing) " + path;
  return names;
}

class SavesSideBySideTest : public ::testing::TestWithParam<SaverCase> {};

TEST_P(SavesSideBySideTest, EachSucceedsAndLeavesWholeFiles) {
  constexpr int kRounds = 25;
  const auto& save = GetParam().save;
  test::TempDir dir;
  const auto root = dir.str();

  // oneAfterOther[s]: what saver s leaves after a save of the other one.
  std::array<test::SavedFiles, 2> oneAfterOther;
  for (int saver = 0; saver < 2; ++saver) {
    save(root, 1 - saver);
    save(root, saver);
    oneAfterOther[saver] = test::readBackSavedFiles(dir.path());
    emptyFolder(dir.path());
  }
  ASSERT_FALSE(oneAfterOther[0].empty());

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto messages = saveTogether([&](int saver) { save(root, saver); });
    EXPECT_EQ(messages[0], test::kNoException);
    EXPECT_EQ(messages[1], test::kNoException);
    const auto left = test::readBackSavedFiles(dir.path());
    EXPECT_TRUE(left == oneAfterOther[0] || left == oneAfterOther[1])
        << "differs from saves one after the other in" << differences(left, oneAfterOther[0]);
    if (HasFailure()) return;
    emptyFolder(dir.path());
  }
}

// One clock for every HDF5 save: the file's creation date is the same.
std::chrono::system_clock::time_point fixedTime() {
  return std::chrono::system_clock::time_point{} + std::chrono::hours(400000);
}

// Several chunk indices, in one file or a file each (a later save then
// passes over the files made). `twoSpellings`: the second saver names the
// same directory another way.
SaveFunction hdf5Save(std::int32_t separateFiles, bool twoSpellings) {
  return [separateFiles, twoSpellings](const std::string& d, int saver) {
    auto fixture = test::makeSaveFixtureCase("samples");
    const auto directory = twoSpellings && saver == 1 ? d + "/." : d;
    HDF5Interface(directory, "run", 0, "sweeper", "MF", 0, false, separateFiles, fixedTime).save(fixture.tree);
  };
}

// A text of some size, its own for each saver: the longer the write, the
// wider the window in which the other saver comes in.
std::string textOf(int saver) {
  std::string text = "{\"HEADER\": {\"VERSION\": " + std::to_string(saver + 1) + "}, \"TRACES\": [";
  for (int i = 0; i < 20000; ++i) text += (i > 0 ? ", " : "") + std::to_string(1000 + i * (saver + 1));
  return text + "]}\n";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SavesSideBySideTest,
    ::testing::Values(
        SaverCase{"Csv",
                  [](const std::string& d, int) {
                    auto fixture = test::makeSaveFixtureCase("samples");
                    CSVInterface csv(d, "run", 0, 0, ";", true);
                    csv.write(fixture.tree, "C");
                    csv.finish();
                  }},
        SaverCase{"CsvStructure",
                  [](const std::string& d, int saver) {
                    boost::property_tree::ptree structure;
                    for (int i = 0; i < 5000; ++i)
                      structure.add("root.node.key" + std::to_string(i % 7), saver + 0.25 * i);
                    writeStructureFile(structure, d);
                  }},
        SaverCase{"ZViewAndItsTemplate",
                  [](const std::string& d, int) {
                    auto fixture = test::makeSaveFixtureCase("impedance");
                    ZViewInterface(d, "run", 0, true, d + "/templates").save(fixture.tree);
                  }},
        SaverCase{"Sxm",
                  [](const std::string& d, int) {
                    auto fixture = test::makeSaveFixtureCase("grid");
                    SxmInterface(d, "run", 0, 0).save(fixture.tree);
                  }},
        SaverCase{"Mat",
                  [](const std::string& d, int) {
                    auto fixture = test::makeSaveFixtureCase("samples");
                    MATInterface(d, "run", 0, 0).save(fixture.tree);
                  }},
        SaverCase{"Settings",
                  [](const std::string& d, int saver) {
                    SettingsTree document;
                    for (int i = 0; i < 2000; ++i)
                      document.add("deviceSettings.nodes.value" + std::to_string(i % 7), saver + 0.25 * i);
                    ptreeToFile(document, d + "/settings.xml");
                  }},
        SaverCase{"Calibration",
                  [](const std::string& d, int saver) {
                    const auto failure = writeCalibFile(d + "/same.cal", "same.cal", textOf(saver));
                    if (!failure.empty()) throw std::runtime_error(failure);
                  }},
        SaverCase{"Hdf5", hdf5Save(0, false)},
        SaverCase{"Hdf5FilePerChunkIndex", hdf5Save(1, false)},
        SaverCase{"Hdf5FolderSpelledTwoWays", hdf5Save(0, true)}),
    [](const auto& info) { return std::string(info.param.label); });

// Two modules saving at once through module saving: the same directory and
// file name, every format. Each save reserves a numbered folder of its own,
// and each folder holds what a lone save writes (HDF5 read back by h5dump;
// the folder's number and the save's clock time aside).
struct ModuleSaveCase {
  const char* label;
  std::int32_t format;
  const char* fixture;
};

void PrintTo(const ModuleSaveCase& c, std::ostream* os) { *os << c.label; }

class ModuleSavesSideBySideTest : public ::testing::TestWithParam<ModuleSaveCase> {};

// What a save left in `folder`, its own folder and clock time written alike.
test::SavedFiles savedIn(const std::filesystem::path& folder) {
  const std::regex own("\\b" + folder.filename().string() + "\\b");  // run_001, not run_00100.h5
  const std::regex clockTime("\"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\"");
  test::SavedFiles files = test::readBackSavedFiles(folder);
  for (auto& [path, text] : files) {
    text = std::regex_replace(std::regex_replace(text, own, "F"), clockTime, "T");
  }
  return files;
}

TEST_P(ModuleSavesSideBySideTest, EachSaveHasAWholeFolderOfItsOwn) {
  constexpr int kRounds = 10;
  const auto& c = GetParam();
  test::TempDir dir;
  const test::ScopedEnv templates("QORVEX_SAVE_TEMPLATE_DIR", (dir / "templates").string());
  SaveSettings settings;
  settings.directory = dir.str();
  settings.fileFormat = c.format;
  const auto save = [&] {
    auto fixture = test::makeSaveFixtureCase(c.fixture);
    SaveInterface("").save(fixture.tree, dir.str(), "run", settings, "sweep", DeviceType());
  };
  save();
  const auto alone = savedIn(dir / "run_000");
  ASSERT_FALSE(alone.empty());
  emptyFolder(dir.path());

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto messages = saveTogether([&](int) { save(); });
    EXPECT_EQ(messages[0], test::kNoException);
    EXPECT_EQ(messages[1], test::kNoException);
    for (const char* folder : {"run_000", "run_001"})
      EXPECT_EQ(differences(savedIn(dir / folder), alone), "") << folder;
    if (HasFailure()) return;
    emptyFolder(dir.path());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModuleSavesSideBySideTest,
                         ::testing::Values(ModuleSaveCase{"Csv", saveFormatCsv, "samples"},
                                           ModuleSaveCase{"ZView", saveFormatZView, "impedance"},
                                           ModuleSaveCase{"Sxm", saveFormatSxm, "grid"},
                                           ModuleSaveCase{"Mat", saveFormatMat, "samples"},
                                           ModuleSaveCase{"Hdf5", saveFormatHdf5, "samples"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex
