// Two savers of each writer side by side in one process: the same folder and
// the same names, started together, many rounds, each round from an empty
// folder (so both also create the folders and the ZView template). Each save
// succeeds, and what is left is what one save alone leaves: the files a
// lone save writes in place, for which both savers are given the same data,
// or one of the two whole texts of the writers that replace a file, for which
// each saver has its own. Nothing else is left beside them.
#include "modules/impedance/calib_file_writer.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/exception_text.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/saved_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <latch>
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

class SavesSideBySideTest : public ::testing::TestWithParam<SaverCase> {};

TEST_P(SavesSideBySideTest, EachSucceedsAndLeavesWholeFiles) {
  constexpr int kRounds = 25;
  const auto& save = GetParam().save;
  test::TempDir dir;
  const auto root = dir.str();

  std::array<test::SavedFiles, 2> alone;
  for (int saver = 0; saver < 2; ++saver) {
    save(root, saver);
    alone[saver] = test::readBackSavedFiles(dir.path());
    emptyFolder(dir.path());
  }
  ASSERT_FALSE(alone[0].empty());

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::array<std::string, 2> messages;
    std::latch start(2);
    {
      std::array<std::jthread, 2> savers;
      for (int saver = 0; saver < 2; ++saver) {
        savers[saver] = std::jthread([&, saver] {
          start.arrive_and_wait();
          messages[saver] = test::messageOf([&] { save(root, saver); });
        });
      }
    }
    EXPECT_EQ(messages[0], test::kNoException);
    EXPECT_EQ(messages[1], test::kNoException);
    const auto left = test::readBackSavedFiles(dir.path());
    EXPECT_TRUE(left == alone[0] || left == alone[1]) << "left " << left.size() << " files, a lone save "
                                                      << alone[0].size();
    if (HasFailure()) return;
    emptyFolder(dir.path());
  }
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
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex
