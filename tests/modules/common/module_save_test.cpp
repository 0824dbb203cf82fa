#include "modules/common/module_save.hpp"
#include "save_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/turkish_locale.hpp"
#include "support/wait_until.hpp"
#include "test_module.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

class SavingModule final : public BasicCoreModule {
public:
  SavingModule(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& directory)
      : BasicCoreModule("dataAcquisitionModule", carrier, session, directory, ""),
        save("", *this, saveDirectoryMember(), "dataAcquisitionModule", "DAQ") {
    results["/dev1/demods/0/sample"] = test::doubleNode(2);
  }
  ~SavingModule() override = default;

  void onStart() override { save.startSaveThread(); }
  void loopStep() override {
    processPendingRequests();
    {
      std::lock_guard lock(resultsMutex);
      save.saveIfRequested(results, device);
    }
    waitForRequests(std::chrono::milliseconds(5));
  }
  double doProgress() override { return 0; }
  void readSpecifics(CoreNodeTree& tree) override {
    std::lock_guard lock(resultsMutex);
    tree = results;
    save.saveOnReadIfEnabled(tree, device);
  }

  std::size_t resultChunks() {
    std::lock_guard lock(resultsMutex);
    return results.at("/dev1/demods/0/sample")->chunkCount();
  }

  ModuleSave save;
  std::mutex resultsMutex;
  CoreNodeTree results;
  DeviceType device;
};

struct ModuleSaveTest : ::testing::Test {
  test::TempDir dir{"qorvex-modsave"};
  std::shared_ptr<test::FakeConnectionState> state = std::make_shared<test::FakeConnectionState>();
  threading::ExceptionCarrier carrier{16};
  ClientSession session{"localhost", 8004, std::make_unique<test::FakeConnection>(state), 6};
  std::shared_ptr<SavingModule> module = std::make_shared<SavingModule>(carrier, session, dir.str());

  void SetUp() override { module->start(); }
  void TearDown() override {
    module->stop();
    module->join();
  }
};

TEST_F(ModuleSaveTest, SaveRequestWritesOnceAndResetsTheFlag) {
  test::RecordingWriter writer(saveFormatMat);
  module->setString("save/filename", "run");
  module->setInt("save/save", 1);
  test::waitUntil([&] { return !writer.taken().empty() && module->getInt("save/save") == 0; }, 30s);
  ASSERT_EQ(writer.taken().size(), 1u);
  EXPECT_EQ(writer.taken()[0].base, "run");
  EXPECT_EQ(module->getInt("save/save"), 0);
  EXPECT_EQ(module->resultChunks(), 2u);  // the results survive the save
}

TEST_F(ModuleSaveTest, FileNamesAreCleaned) {
  module->setString("save/filename", "../data/x");
  EXPECT_EQ(module->getString("save/filename"), "datax");
  module->setString("save/filename", "a&b");
  EXPECT_EQ(module->getString("save/filename"), "a&amp;b");
  module->setString("save/filename", "a&amp;b");
  EXPECT_EQ(module->getString("save/filename"), "a&amp;b");
}

TEST_F(ModuleSaveTest, FileFormatTakesItsKeywords) {
  module->setString("save/fileformat", "hdf5");
  EXPECT_EQ(module->getInt("save/fileformat"), 4);
  module->setString("save/fileformat", "csv");
  EXPECT_EQ(module->getInt("save/fileformat"), 1);
  EXPECT_EQ(module->getString("save/directory"), dir.str());
}

// A failed background save belongs to its module: kept for the module's own
// calls (taken once), never put where another module's call would raise it.
TEST_F(ModuleSaveTest, FailedSaveIsKeptForTheModuleAlone) {
  // The writer refuses the locale: a failure of the writer, not of the request.
  module->setString("save/fileformat", "csv");
  module->setString("save/csvlocale", "xx_NOWHERE.UTF-8");
  module->setInt("save/save", 1);
  // The failure is recorded before "save/save" returns to 0.
  test::waitUntil([&] { return module->getInt("save/save") == 0; }, 30s);
  ASSERT_EQ(module->getInt("save/save"), 0);
  EXPECT_FALSE(carrier.pop());
  const std::exception_ptr failure = module->takeSaveFailure();
  EXPECT_FALSE(module->takeSaveFailure());
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Unknown CSV locale 'xx_NOWHERE.UTF-8'.");
  }
}

TEST_F(ModuleSaveTest, SaveOnReadSavesWhatTheReaderReceives) {
  test::RecordingWriter writer(saveFormatMat);
  module->setInt("save/saveonread", 1);
  CoreNodeTree tree;
  module->read(tree);
  module->saveChunk(tree, "x", SaveSettings{});  // a whole-result chunk save while one is pending is skipped
  test::waitUntil([&] { return !writer.taken().empty(); }, 30s);
  ASSERT_EQ(writer.taken().size(), 1u);
  EXPECT_EQ(writer.taken()[0].paths, std::vector<std::string>{"/dev1/demods/0/sample"});
}

// A save asked for while the results hold nothing to write is reported like
// any failed save, through the carrier and the log, and writes no file.
struct EmptyResults {
  const char* name;
  CoreNodeTree (*make)();
};

void PrintTo(const EmptyResults& results, std::ostream* out) { *out << results.name; }

const EmptyResults emptyResults[] = {
    {"NoNodes", [] { return CoreNodeTree{}; }},
    {"DeviceNodeWithoutChunks", [] { return CoreNodeTree{{"/dev1/demods/0/sample", test::doubleNode(0)}}; }},
    {"DeviceNodeWithEmptyChunks",
     [] {
       auto node = test::doubleNode(0);
       node->growBy(2);
       return CoreNodeTree{{"/dev1/demods/0/sample", node}};
     }},
    {"OnlyModuleParameters", [] { return CoreNodeTree{{"/save/filename", test::doubleNode(1)}}; }},
};

class ModuleSaveNothing : public ModuleSaveTest, public ::testing::WithParamInterface<EmptyResults> {};

TEST_P(ModuleSaveNothing, IsReportedAndWritesNoFile) {
  test::LogCapture log;
  test::RecordingWriter writer(saveFormatMat);
  {
    std::lock_guard lock(module->resultsMutex);
    module->results = GetParam().make();
  }
  module->setInt("save/save", 1);
  test::waitUntil([&] { return module->getInt("save/save") == 0; }, 30s);
  ASSERT_EQ(module->getInt("save/save"), 0);
  const std::exception_ptr failure = module->takeSaveFailure();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "No results to save.");
  }
  EXPECT_TRUE(writer.taken().empty());
  EXPECT_TRUE(log.contains("No results to save.")) << log.text();
}

// read() takes the results out of a module: a save after it says so.
TEST_F(ModuleSaveTest, ASaveAfterTheResultsWereReadSaysSo) {
  test::RecordingWriter writer(saveFormatMat);
  CoreNodeTree tree;
  module->read(tree);
  ASSERT_EQ(tree.count("/dev1/demods/0/sample"), 1u);
  {
    std::lock_guard lock(module->resultsMutex);
    module->results.clear();  // what a module's hand-over leaves
  }
  module->setInt("save/save", 1);
  test::waitUntil([&] { return module->getInt("save/save") == 0; }, 30s);
  const std::exception_ptr failure = module->takeSaveFailure();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "No results to save. The results were already read by read(); set save/saveonread to 1 "
                           "to save them as they are read.");
  }
  EXPECT_TRUE(writer.taken().empty());
}

INSTANTIATE_TEST_SUITE_P(Trees, ModuleSaveNothing, ::testing::ValuesIn(emptyResults),
                         [](const ::testing::TestParamInfo<EmptyResults>& info) { return info.param.name; });

TEST(SaveBackgroundName, FirstLetterUpper) {
  EXPECT_EQ(saveBackgroundName("dataAcquisitionModule"), "DataAcquisitionModuleSaveBackground");
}

class SaveBackgroundNameInTurkishLocale : public test::TurkishLocaleTest {};

TEST_F(SaveBackgroundNameInTurkishLocale, FirstLetterUpperByAsciiRules) {
  EXPECT_EQ(saveBackgroundName("impedanceModule"), "ImpedanceModuleSaveBackground");
}

}  // namespace
}  // namespace qorvex
