// Every file writer against a disk that fails: the n-th file call of one
// kind below the save directory fails (and every later one, as a full or
// broken disk, a full descriptor table or a folder without rights does), for
// every n the writer reaches. The kinds: writes and syncs (ENOSPC, EIO),
// opens (EMFILE, EACCES), closes (EIO), renames (EXDEV, ENOSPC), folder
// creation, truncation and removal; the HDF5 library's own opens, probes and
// closes are among them. After each failure the caller holds an error naming
// the file and the reason, each file the save touched is absent or exactly
// the file an undisturbed save writes (nothing beside it), no CSV header file
// stays without its data file, no folder the save made stays empty, the
// files of an earlier save are unchanged, and the next save succeeds. Short writes are no
// failure: the save succeeds and writes every file whole.
//
// The calibration file writer replaces a file in place: a failure leaves the
// earlier file as it was (or none, when there was none) and nothing beside it.
//
// Runs with write_fault_shim preloaded. QORVEX_WRITER_FAULTS=all tries every
// failure point; by default points are sampled (the first and last ones and
// an even spread between) to keep the run short. Each point prints a line
// "sweep: writer | call | error | n/calls | outcome" for the sweep's table.
#include "modules/common/save_interface.hpp"
#include "modules/impedance/calib_file_writer.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/exception_text.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/saved_files.hpp"
#include "support/temp_dir.hpp"
#include "support/write_fault/write_fault.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string_view>
#include <tuple>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

using SaveFunction = std::function<void(const std::string& dir, std::uint64_t folder)>;

struct WriterCase {
  const char* label;
  SaveFunction save;
  // A failed save leaves nothing beside the earlier entries of the folder's
  // parent, whole files included (a module save is one record).
  bool nothingOnFailure = false;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.label; }

std::shared_ptr<qxData<CoreDouble>> doubles(bool module, const std::vector<std::size_t>& sizes) {
  auto node = std::make_shared<qxData<CoreDouble>>(true);
  node->setModuleNode(module);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    node->growBy(1);
    auto& chunk = node->lastDataChunk();
    chunk.header->createdtimestamp = 1000 + k;
    for (std::size_t i = 0; i < sizes[k]; ++i) {
      chunk.data.push_back({k * 100 + i, 0.5 * static_cast<double>(k * 100 + i)});
      node->lastSample = chunk.data.back();
    }
  }
  return node;
}

std::chrono::system_clock::time_point fixedTime() { return std::chrono::system_clock::time_point{} + std::chrono::hours(400000); }

std::string folderOf(const std::string& dir, std::uint64_t folder) {
  char name[32];
  std::snprintf(name, sizeof name, "run_%03llu", static_cast<unsigned long long>(folder));
  return dir + "/" + name;
}

using Snapshot = test::SavedFiles;  // relative path -> what the oracle reads

Snapshot snapshot(const sfs::path& dir) { return test::readBackSavedFiles(dir); }

// Sampled: the first two and last two points and `between` more spread
// evenly; every point when there are few or QORVEX_WRITER_FAULTS=all.
std::vector<long> failurePoints(long calls, long between = 4) {
  const bool all = std::getenv("QORVEX_WRITER_FAULTS") != nullptr &&
                   std::string(std::getenv("QORVEX_WRITER_FAULTS")) == "all";
  std::set<long> points;
  if (all || calls <= 4 + between) {
    for (long n = 1; n <= calls; ++n) points.insert(n);
  } else {
    for (const long n : {1L, 2L, calls - 1, calls}) points.insert(n);
    for (long k = 1; k <= between; ++k) points.insert(1 + k * (calls - 1) / (between + 1));
  }
  return {points.begin(), points.end()};
}


// One kind of call failing with one errno (none for short writes); with
// unlinkFails, every removal fails too (EIO), so the clean-up of the failed
// save fails: what it leaves must be named in the error.
struct FaultCase {
  test::FaultCall call;
  int error;
  const char* errorName;
  bool unlinkFails = false;
};

const FaultCase kFaults[] = {
    {test::FaultCall::write, ENOSPC, "ENOSPC"},   {test::FaultCall::write, EIO, "EIO"},
    {test::FaultCall::open, EMFILE, "EMFILE"},    {test::FaultCall::open, EACCES, "EACCES"},
    {test::FaultCall::close, EIO, "EIO"},         {test::FaultCall::rename, EXDEV, "EXDEV"},
    {test::FaultCall::rename, ENOSPC, "ENOSPC"},  {test::FaultCall::mkdir, EACCES, "EACCES"},
    {test::FaultCall::truncate, EIO, "EIO"},      {test::FaultCall::shortWrite, 0, "none"},
    {test::FaultCall::write, ENOSPC, "ENOSPC", true}, {test::FaultCall::open, EMFILE, "EMFILE", true},
};

// Short writes and failed clean-ups do not depend on where they start as a
// failure does: fewer sampled points keep the run short.
long sampledBetween(const FaultCase& fault) {
  return fault.call == test::FaultCall::shortWrite || fault.unlinkFails ? 1 : 4;
}

// Whether an error says that the file `name` is left (its removal failed):
// "... '<directory>/<name>' could not be removed" (or cut back).
bool namesLeftover(const std::string& message, const std::string& name) {
  return message.find("/" + name + "' could not be ") != std::string::npos;
}

std::string callColumn(const FaultCase& fault) {
  return std::string(test::faultCallName(fault.call)) + (fault.unlinkFails ? ", then unlink" : "");
}
std::string errorColumn(const FaultCase& fault) {
  return std::string(fault.errorName) + (fault.unlinkFails ? ", EIO" : "");
}

void PrintTo(const FaultCase& fault, std::ostream* os) { *os << callColumn(fault) << " " << errorColumn(fault); }

std::string faultLabel(const FaultCase& fault) {
  std::string label = test::faultCallName(fault.call);
  std::replace(label.begin(), label.end(), ' ', '_');
  return label + "_" + fault.errorName + (fault.unlinkFails ? "_then_unlink_EIO" : "");
}

// One line of the sweep's table.
void report(const std::string& writer, const FaultCase& fault, const std::string& point, const std::string& outcome) {
  std::cout << "sweep: " << writer << " | " << callColumn(fault) << " | " << errorColumn(fault) << " | " << point
            << " | " << outcome << "\n";
}

// A CSV header file describes the chunks of its data file: kept without it,
// it tells of data that is not there.
void expectNoOrphanHeader(const Snapshot& files) {
  static const std::regex header("(.*)_header_([0-9]+\\.csv)");
  for (const auto& [path, text] : files) {
    // An unfinished file (its removal failed, and the error names it) is no result.
    if (path.find(".unfinished.") != std::string::npos) continue;
    std::smatch part;
    if (std::regex_match(path, part, header)) {
      EXPECT_EQ(files.count(part[1].str() + "_" + part[2].str()), 1U)
          << "a header file kept without its data file: " << path;
    }
  }
}

// A failed save takes back the folders it made and left empty; one whose
// removal failed is named in the error.
void expectNoEmptyFolderMade(const sfs::path& root, const std::set<sfs::path>& earlierEntries,
                             const std::string& message) {
  for (const auto& entry : sfs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && sfs::is_empty(entry.path()) && earlierEntries.count(entry.path()) == 0 &&
        !namesLeftover(message, entry.path().filename().string())) {
      ADD_FAILURE() << "an empty folder left: " << entry.path();
    }
  }
}

// Fails the writer's calls of one kind from each point on (all sampled points,
// or only `onlyPoint`) and checks what each failed save leaves and says.
void sweepWriter(const WriterCase& writer, const FaultCase& kind, test::WriteFault& fault,
                 std::optional<long> onlyPoint = std::nullopt) {
  const auto& save = writer.save;
  test::TempDir dir;
  const auto root = dir.str();
  save(root, 0);
  const auto earlier = snapshot(dir.path());
  std::set<sfs::path> earlierEntries;
  for (const auto& entry : sfs::directory_iterator(dir.path())) earlierEntries.insert(entry.path());

  // The undisturbed save: what each file must hold, and how many calls it makes.
  const auto arm = [&](long at) {
    fault.arm(root + "/", kind.call, at, kind.error);
    if (kind.unlinkFails) fault.alsoFail(test::FaultCall::unlink, EIO);
  };
  arm(LONG_MAX);
  save(root, 1);
  const long calls = fault.calls();
  fault.disarm();
  auto reference = snapshot(dir.path());
  for (const auto& [path, text] : earlier) reference.erase(path);
  ASSERT_FALSE(reference.empty());
  // Everything the save made goes, folders included, so each save starts
  // from the same state and makes the same calls.
  const auto removeSave = [&] {
    for (const auto& [path, text] : reference) sfs::remove(dir / path);
    for (const auto& entry : sfs::directory_iterator(dir.path())) {
      if (earlierEntries.count(entry.path()) == 0) sfs::remove_all(entry.path());
    }
  };
  removeSave();
  if (calls == 0 && !onlyPoint) {
    report(writer.label, kind, "0/0", "not made by this writer");
    GTEST_SKIP() << "the writer makes no such call";
  }
  ASSERT_LE(onlyPoint.value_or(0), calls) << "the save no longer reaches the point";

  const bool shortWrites = kind.call == test::FaultCall::shortWrite;
  for (const long n : onlyPoint ? std::vector<long>{*onlyPoint} : failurePoints(calls, sampledBetween(kind))) {
    const auto point = std::to_string(n) + "/" + std::to_string(calls);
    SCOPED_TRACE(std::string(test::faultCallName(kind.call)) + " " + kind.errorName + " from call " + point);
    arm(n);
    const auto message = test::messageOf<QXException>([&] { save(root, 1); });
    fault.disarm();
    EXPECT_GT(fault.failures(), 0);
    if (shortWrites) {
      EXPECT_EQ(message, test::kNoException);
    } else {
      EXPECT_NE(message, test::kNoException);
      EXPECT_NE(message.find(root), std::string::npos) << message;
      EXPECT_NE(message.find(std::strerror(kind.error)), std::string::npos) << message;
    }

    const auto after = snapshot(dir.path());
    std::size_t whole = 0;
    for (const auto& [path, text] : after) {
      if (earlier.count(path) != 0) {
        EXPECT_EQ(text, earlier.at(path)) << "an earlier file changed: " << path;
      } else if (reference.count(path) != 0 && text == reference.at(path)) {
        whole += 1;
      } else if (kind.unlinkFails) {
        // Its removal failed: the user must learn that it is there.
        EXPECT_TRUE(namesLeftover(message, sfs::path(path).filename().string()))
            << "a part file left unnamed: " << path << "\n" << message;
      } else if (reference.count(path) == 0) {
        ADD_FAILURE() << "a file no undisturbed save leaves: " << path;
      } else {
        ADD_FAILURE() << "not whole: " << path;
      }
    }
    if (shortWrites) {
      EXPECT_EQ(whole, reference.size());
    } else if (writer.nothingOnFailure && !kind.unlinkFails) {
      EXPECT_EQ(whole, 0U) << "a failed save left some of its files";
      for (const auto& entry : sfs::directory_iterator(dir.path())) {
        EXPECT_EQ(earlierEntries.count(entry.path()), 1U) << "left beside the earlier entries: " << entry.path();
      }
    }
    expectNoOrphanHeader(after);
    expectNoEmptyFolderMade(dir.path(), earlierEntries, message);
    // A failed save closes every HDF5 object it opened.
    EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
    // A found fault's case shows what the user now reads.
    if (::testing::Test::HasFailure() || onlyPoint) std::cout << "the save said: " << message << "\n";
    report(writer.label, kind, point,
           (::testing::Test::HasFailure() ? "FAILED: " : "") + std::to_string(whole) + " of " +
               std::to_string(reference.size()) +
               (shortWrites        ? " files whole, saved"
                : kind.unlinkFails ? " files whole, the others absent or left and named in the error"
                                   : " files whole, the others absent"));

    // The next save into the same place succeeds and writes every file whole.
    if (kind.unlinkFails) removeSave();  // what the failed clean-up left
    sfs::remove_all(folderOf(root, 1));
    EXPECT_EQ(test::messageOf<QXException>([&] { save(root, 1); }), test::kNoException);
    auto next = snapshot(dir.path());
    for (const auto& [path, text] : earlier) next.erase(path);
    EXPECT_EQ(next, reference);
    removeSave();
    if (::testing::Test::HasFailure()) return;
  }
}

SaveFunction csvSave() {
  return [](const std::string& d, std::uint64_t folder) {
    auto fixture = test::makeSaveFixtureCase("samples");
    CSVInterface csv(d, "run", folder, 0, ";", false);
    csv.write(fixture.tree, "C");
    csv.finish();
  };
}

// A module node: each data file has its header file of chunk headers.
SaveFunction csvModuleSave() {
  return [](const std::string& d, std::uint64_t folder) {
    CoreNodeTree tree{{"/dev1/m", doubles(true, {40, 30, 20})}};
    CSVInterface csv(d, "run", folder, 0, ";", false);
    csv.write(tree, "C");
    csv.finish();
  };
}

SaveFunction zviewSave(bool templatePerFolder) {
  return [templatePerFolder](const std::string& d, std::uint64_t folder) {
    auto fixture = test::makeSaveFixtureCase("impedance");
    const auto templates = d + "/templates" + (templatePerFolder ? std::to_string(folder) : std::string());
    ZViewInterface(d, "run", folder, true, templates).save(fixture.tree);
  };
}

// separateFiles 1: a file per chunk index.
SaveFunction hdf5Save(std::vector<std::size_t> moduleChunks, std::int32_t separateFiles = 0) {
  return [moduleChunks, separateFiles](const std::string& d, std::uint64_t folder) {
    CoreNodeTree tree{{"/dev1/demods/0/x", doubles(false, {300, 200})}, {"/dev1/m", doubles(true, moduleChunks)}};
    HDF5Interface(d, "run", folder, "sweeper", "MF", 0, false, separateFiles, fixedTime).save(tree);
  };
}

// A module save: the numbered folder is reserved by the save, then filled by
// the format's writer; a failure anywhere leaves neither files nor folder.
// (HDF5 is not among them: a module save stamps its files with the time.)
SaveFunction moduleSave(std::int32_t format) {
  return [format](const std::string& d, std::uint64_t) {
    ::setenv("QORVEX_SAVE_TEMPLATE_DIR", (d + "/templates").c_str(), 1);
    auto fixture = test::makeSaveFixtureCase("impedance");
    SaveSettings settings;
    settings.directory = d;
    settings.fileFormat = format;
    settings.saveMode = saveModeWhole;
    const DeviceType device;
    SaveInterface("").save(fixture.tree, d, "run", settings, "sweep", device);
  };
}

class WriterFaultTest : public ::testing::TestWithParam<std::tuple<WriterCase, FaultCase>> {
protected:
  void SetUp() override {
    if (!fault.available()) GTEST_FAIL() << "write_fault_shim is not preloaded";
  }
  test::WriteFault fault;
};

TEST_P(WriterFaultTest, LeavesAWholeFileOrNoneAndSaysWhy) {
  sweepWriter(std::get<0>(GetParam()), std::get<1>(GetParam()), fault);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterFaultTest,
    ::testing::Combine(::testing::Values(
        WriterCase{"Csv", csvSave()},
        WriterCase{"CsvModuleNode", csvModuleSave()},
        WriterCase{"ZView", zviewSave(false)},
        WriterCase{"ZViewWithNewTemplate", zviewSave(true)},
        WriterCase{"Mat",
                   [](const std::string& d, std::uint64_t folder) {
                     auto fixture = test::makeSaveFixtureCase("samples");
                     MATInterface(d, "run", folder, 0).save(fixture.tree);
                   }},
        WriterCase{"Sxm",
                   [](const std::string& d, std::uint64_t folder) {
                     auto fixture = test::makeSaveFixtureCase("grid");
                     SxmInterface(d, "run", folder, 0).save(fixture.tree);
                   }},
        WriterCase{"Hdf5OneChunkIndex", hdf5Save({40})},
        WriterCase{"Hdf5ThreeChunkIndices", hdf5Save({40, 30, 20})},
        WriterCase{"Hdf5FilePerChunkIndex", hdf5Save({40, 30, 20}, 1)},
        WriterCase{"ModuleMat", moduleSave(saveFormatMat), true},
        WriterCase{"ModuleCsv", moduleSave(saveFormatCsv), true},
        WriterCase{"ModuleZView", moduleSave(saveFormatZView), true},
        WriterCase{"Settings",
                   [](const std::string& d, std::uint64_t folder) {
                     SettingsTree document;
                     for (int i = 0; i < 400; ++i) {
                       document.add("deviceSettings.node.value" + std::to_string(i % 7), 0.25 * i);
                     }
                     ptreeToFile(document, d + "/settings_" + std::to_string(folder) + ".xml");
                   }}),
                       ::testing::ValuesIn(kFaults)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) + "_" + faultLabel(std::get<1>(info.param));
    });

// A save that adds to an earlier save's HDF5 file (an autosave series) and
// fails at any point leaves that file byte for byte as it was, readable as
// a whole, and nothing beside it.
TEST(Hdf5AppendFaults, TheEarlierFileStaysAsItWas) {
  test::WriteFault fault;
  if (!fault.available()) GTEST_FAIL() << "write_fault_shim is not preloaded";
  const auto append = [](const std::string& d, std::uint64_t counter) {
    CoreNodeTree tree{{"/dev1/demods/0/x", doubles(false, {300, 200})}, {"/dev1/m", doubles(true, {40, 30})}};
    HDF5Interface(d, "run", 0, "sweeper", "MF", counter, true, 0, fixedTime).save(tree);
  };
  for (const FaultCase& kind : {FaultCase{test::FaultCall::write, ENOSPC, "ENOSPC"},
                                FaultCase{test::FaultCall::open, EMFILE, "EMFILE"},
                                FaultCase{test::FaultCall::close, EIO, "EIO"},
                                FaultCase{test::FaultCall::rename, ENOSPC, "ENOSPC"}}) {
    SCOPED_TRACE(faultLabel(kind));
    test::TempDir dir;
    append(dir.str(), 0);
    const auto file = dir / "run_000" / "run_00000.h5";
    const auto earlier = test::readFile(file);
    fault.arm(dir.str() + "/", kind.call, LONG_MAX, kind.error);
    append(dir.str(), 2);
    const long calls = fault.calls();
    fault.disarm();
    for (const long n : failurePoints(calls)) {
      test::writeFile(file, earlier);
      fault.arm(dir.str() + "/", kind.call, n, kind.error);
      const auto message = test::messageOf<QXException>([&] { append(dir.str(), 2); });
      fault.disarm();
      if (message == test::kNoException) continue;  // a failure the save rode out
      EXPECT_NE(message.find(std::strerror(kind.error)), std::string::npos) << message;
      EXPECT_TRUE(test::readFile(file) == earlier) << "point " << n << "/" << calls << ": " << message;
      std::vector<std::string> left;
      for (const auto& entry : sfs::directory_iterator(dir / "run_000")) left.push_back(entry.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{"run_00000.h5"}) << "point " << n << "/" << calls;
      EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
      report("Hdf5Append", kind, std::to_string(n) + "/" + std::to_string(calls),
             std::string(::testing::Test::HasFailure() ? "FAILED: " : "") + "the earlier file as it was");
    }
  }
}

// A name the file system cannot hold fails every format's module save with
// the system's reason, and the save leaves nothing: no numbered folder, so
// the next save takes the same number.
TEST(FailedModuleSave, LeavesNoFolderAndNoNumberTaken) {
  for (const std::int32_t format : {saveFormatMat, saveFormatCsv, saveFormatZView, saveFormatHdf5}) {
    SCOPED_TRACE("format " + std::to_string(format));
    test::TempDir dir;
    ::setenv("QORVEX_SAVE_TEMPLATE_DIR", (dir.str() + "/templates").c_str(), 1);
    // The folder name (base + "_000") still fits; every file name in it is too long.
    const std::string base(250, 'n');
    auto fixture = test::makeSaveFixtureCase("impedance");
    CoreNodeTree tree;
    for (auto& [path, node] : fixture.tree) tree.emplace(path + "/" + std::string(250, 'p'), node);
    SaveSettings settings;
    settings.directory = dir.str();
    settings.fileFormat = format;
    const DeviceType device;
    SaveInterface io("");
    const auto message = test::messageOf<QXException>([&] { io.save(tree, dir.str(), base, settings, "sweep", device); });
    EXPECT_NE(message, test::kNoException);
    for (const auto& entry : sfs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), "templates") << "left by the failed save: " << entry.path();
    }
    EXPECT_EQ(io.nextFolderIndex(base), 0U);
  }
}

// Points where a save once failed wrongly, kept whatever the sampling picks.
struct FoundFault {
  const char* label;
  WriterCase writer;
  FaultCase fault;
  long point;
};

void PrintTo(const FoundFault& c, std::ostream* os) { *os << c.label; }

class FoundFaultTest : public ::testing::TestWithParam<FoundFault> {
protected:
  void SetUp() override {
    if (!fault.available()) GTEST_FAIL() << "write_fault_shim is not preloaded";
  }
  test::WriteFault fault;
};

TEST_P(FoundFaultTest, LeavesAWholeFileOrNoneAndSaysWhy) {
  sweepWriter(GetParam().writer, GetParam().fault, fault, GetParam().point);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FoundFaultTest,
    ::testing::Values(
        // Reopening the file for the second chunk index fails (its probe at
        // call 3, the reopen itself at call 4): the first chunk index's file
        // stayed under its final name.
        FoundFault{"Hdf5ProbeOutOfDescriptors", {"Hdf5ThreeChunkIndices", hdf5Save({40, 30, 20})},
                   {test::FaultCall::open, EMFILE, "EMFILE"}, 3},
        FoundFault{"Hdf5ReopenOutOfDescriptors", {"Hdf5ThreeChunkIndices", hdf5Save({40, 30, 20})},
                   {test::FaultCall::open, EMFILE, "EMFILE"}, 4},
        FoundFault{"Hdf5ReopenRefused", {"Hdf5ThreeChunkIndices", hdf5Save({40, 30, 20})},
                   {test::FaultCall::open, EACCES, "EACCES"}, 4},
        // The "is it HDF5" probe of that file fails at its close: taken for
        // "no", it was followed by a create that reported "File exists".
        FoundFault{"Hdf5ProbeCloseFails", {"Hdf5OneChunkIndex", hdf5Save({40})}, {test::FaultCall::close, EIO, "EIO"},
                   2},
        // The new template folder's write probe is refused: the error gave no reason.
        FoundFault{"ZViewTemplateFolderProbeRefused", {"ZViewWithNewTemplate", zviewSave(true)},
                   {test::FaultCall::open, EMFILE, "EMFILE"}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// A calibration text of some size: the writer hands it over in one piece or more.
std::string calibrationText(int version) {
  std::string text = "{\n  \"HEADER\": {\"VERSION\": " + std::to_string(version) + "},\n  \"TRACES\": [";
  for (int i = 0; i < 20000; ++i) text += (i > 0 ? ", " : "") + std::to_string(1000.5 + i * version);
  return text + "]\n}\n";
}

struct CalibrationCase {
  const char* label;
  bool earlierFile;  // a .cal of that name exists before the save
};

void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.label; }

class CalibrationFileFaultTest : public ::testing::TestWithParam<std::tuple<CalibrationCase, FaultCase>> {
protected:
  void SetUp() override {
    if (!fault.available()) GTEST_FAIL() << "write_fault_shim is not preloaded";
  }
  test::WriteFault fault;
};

TEST_P(CalibrationFileFaultTest, KeepsTheEarlierFileOrNoneAndSaysWhy) {
  const auto& [calibration, kind] = GetParam();
  test::TempDir dir;
  const auto root = dir.str();
  const auto target = dir / "c.cal";
  const auto earlier = calibrationText(1);
  const auto text = calibrationText(2);
  const auto reset = [&] {
    for (const auto& entry : sfs::directory_iterator(dir.path())) sfs::remove(entry.path());
    if (calibration.earlierFile) test::writeFile(target, earlier);
  };
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : sfs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> onlyTheFile{"c.cal"};
  const auto writer = std::string("Calibration") + calibration.label;

  const auto arm = [&](long at) {
    fault.arm(root + "/", kind.call, at, kind.error);
    if (kind.unlinkFails) fault.alsoFail(test::FaultCall::unlink, EIO);
  };
  // Files beside the target: none, or (when removal fails too) each named in the error.
  const auto expectNothingUnnamedBeside = [&](const std::string& message) {
    for (const auto& name : listing()) {
      if (name == "c.cal") continue;
      if (kind.unlinkFails) {
        EXPECT_TRUE(namesLeftover(message, name)) << "a part file left unnamed: " << name << "\n" << message;
      } else {
        ADD_FAILURE() << "a file left beside the target: " << name;
      }
    }
  };

  reset();
  arm(LONG_MAX);
  ASSERT_EQ(writeCalibFile(target.string(), "c.cal", text), "");
  const long calls = fault.calls();
  fault.disarm();
  ASSERT_EQ(test::readFile(target), text);
  if (calls == 0) {
    report(writer, kind, "0/0", "not made by this writer");
    GTEST_SKIP() << "the writer makes no such call";
  }

  const bool shortWrites = kind.call == test::FaultCall::shortWrite;
  for (const long n : failurePoints(calls, sampledBetween(kind))) {
    const auto point = std::to_string(n) + "/" + std::to_string(calls);
    SCOPED_TRACE(std::string(test::faultCallName(kind.call)) + " " + kind.errorName + " from call " + point);
    reset();
    arm(n);
    const auto message = writeCalibFile(target.string(), "c.cal", text);
    fault.disarm();
    EXPECT_GT(fault.failures(), 0);
    if (shortWrites) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(test::readFile(target), text);
      EXPECT_EQ(listing(), onlyTheFile);
    } else {
      EXPECT_TRUE(std::regex_match(message, std::regex("Cannot (open|write) file c\\.cal: .*"))) << message;
      EXPECT_NE(message.find(std::strerror(kind.error)), std::string::npos) << message;
      if (calibration.earlierFile) {
        EXPECT_EQ(test::readFile(target), earlier);
      } else {
        EXPECT_FALSE(sfs::exists(target));
      }
      expectNothingUnnamedBeside(message);
    }
    report(writer, kind, point,
           std::string(HasFailure() ? "FAILED: " : "") +
               (shortWrites ? "saved whole" : calibration.earlierFile ? "the earlier file unchanged" : "no file"));

    reset();
    EXPECT_EQ(writeCalibFile(target.string(), "c.cal", text), "");
    EXPECT_EQ(test::readFile(target), text);
    EXPECT_EQ(listing(), onlyTheFile);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, CalibrationFileFaultTest,
                         ::testing::Combine(::testing::Values(CalibrationCase{"Replacing", true},
                                                              CalibrationCase{"New", false}),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  faultLabel(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace qorvex
