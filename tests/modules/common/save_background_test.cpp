#include "modules/common/save_background.hpp"
#include "save_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>

namespace qorvex {
namespace {

using detail::SaveBackground;
using namespace std::chrono_literals;

struct SaveBackgroundTest : ::testing::Test {
  test::TempDir dir{"qorvex-saver"};
  threading::ExceptionCarrier carrier{16};
  DeviceType device;
  std::shared_ptr<SaveBackground> saver = std::make_shared<SaveBackground>("SweepSaveBackground", carrier, "");

  ~SaveBackgroundTest() override {
    saver->join();
  }

  SaveSettings settings(std::int32_t mode = saveModeWhole, std::int32_t format = saveFormatMat) {
    SaveSettings s;
    s.directory = dir.str();
    s.saveMode = mode;
    s.fileFormat = format;
    return s;
  }
  // Waits (bounded) until nothing is pending.
  bool drained() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (saver->pendingCount() != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(SaveBackgroundTest, SavesOnlyDevicePathsAndLeavesTheResultsAlone) {
  test::RecordingWriter writer(saveFormatMat);
  CoreNodeTree results{{"/dev1234/demods/0/sample", test::doubleNode(2)},
                       {"/sweep/start", test::doubleNode(1)},
                       {"/devx/a", test::doubleNode(1)}};
  saver->start();
  saver->enqueueResult(results, "sweep", settings(), "sweep", device);
  ASSERT_TRUE(drained());
  const auto saves = writer.taken();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].paths, std::vector<std::string>{"/dev1234/demods/0/sample"});
  EXPECT_EQ(results.at("/dev1234/demods/0/sample")->chunkCount(), 2u);
  EXPECT_EQ(results.at("/sweep/start")->chunkCount(), 1u);
}

// A name the file system refuses (longer than 255 bytes) reaches the user as
// the library's error, naming the path and the reason in plain words.
TEST_F(SaveBackgroundTest, AFileNameTooLongIsTheLibrarysErrorWithThePath) {
  test::LogCapture log;
  const std::string name(300, 'n');
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  saver->start();
  saver->enqueueResult(results, name, settings(saveModeWhole, saveFormatMat), "sweep", device);
  ASSERT_TRUE(drained());
  const auto failure = carrier.pop();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    const std::string text = e.what();
    // The numbered folder is the first name the save makes.
    EXPECT_EQ(text.rfind("Could not create directory '" + dir.str(), 0), 0u) << text;
    // The folder's path is longer than a message quotes whole: its head and its length.
    const std::string folder = dir.str() + "/" + name + "_000";
    EXPECT_NE(text.find("'" + folder.substr(0, 256) + "...' (" + std::to_string(folder.size()) + " bytes)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("File name too long"), std::string::npos) << text;
    EXPECT_EQ(text.find("boost"), std::string::npos) << text;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not the library's error: " << e.what();
  }
}

TEST_F(SaveBackgroundTest, FailedSaveIsLoggedAndHandedToTheCarrier) {
  test::LogCapture log;
  test::WithoutWriter missing(saveFormatHdf5);
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  saver->start();
  saver->enqueueResult(results, "x", settings(saveModeWhole, saveFormatHdf5), "sweep", device);
  ASSERT_TRUE(drained());
  const auto failure = carrier.pop();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Saving in the HDF5 format is not available in this library.");
  }
  EXPECT_TRUE(log.contains("Error: "));
  EXPECT_TRUE(saver->isRunning());  // the saver goes on with the next request
}

TEST_F(SaveBackgroundTest, QueueLimitDropsOnlyAutomaticRequests) {
  test::LogCapture log;
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  for (int i = 0; i < 5; ++i) saver->enqueueResult(results, "user", settings(), "sweep", device);
  for (int i = 0; i < 250; ++i) saver->enqueueChunks(results, "auto", settings(saveModeAutosaveContinue), "sweep", device);
  EXPECT_EQ(saver->queuedCount(), 201u);
  EXPECT_EQ(saver->pendingCount(), 201u);
  // Stopping writes what the user asked for and drops the rest.
  test::RecordingWriter writer(saveFormatMat);
  saver->onStop();
  EXPECT_EQ(writer.taken().size(), 5u);
  EXPECT_EQ(saver->pendingCount(), 0u);
  EXPECT_TRUE(log.contains("Saving cannot keep up with the volume of data. Dropping oldest save request"));
}

TEST_F(SaveBackgroundTest, ModeThreeRequestsAreNeverDropped) {
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  for (int i = 0; i < 250; ++i) saver->enqueueChunks(results, "auto", settings(saveModeAutosaveStart), "sweep", device);
  EXPECT_EQ(saver->queuedCount(), 250u);
}

TEST_F(SaveBackgroundTest, UserSavesQueuedBehindARunningSaveAreWrittenWhenStopping) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> written{0};
  bool first = true;
  auto previous = registerSaveWriter(saveFormatMat, [&](CoreNodeTree&, const SaveTarget&) {
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait_for(10s);
    }
    ++written;
    return std::uint64_t{1};
  });
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  saver->start();
  saver->enqueueResult(results, "a", settings(), "sweep", device);
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  saver->enqueueResult(results, "b", settings(), "sweep", device);
  saver->enqueueChunks(results, "c", settings(saveModeAutosaveStart), "sweep", device);
  saver->stop();
  release.set_value();
  saver->join();
  registerSaveWriter(saveFormatMat, previous);
  EXPECT_EQ(written.load(), 2);
  EXPECT_EQ(saver->pendingCount(), 0u);
}

// A module's last step may queue a save after its saver has ended: the
// caller writes it, since nobody would take it from the queue; a restarted
// saver takes requests into its queue again.
TEST_F(SaveBackgroundTest, UserSavesQueuedAfterTheSaverEndedAreWrittenByTheCaller) {
  test::RecordingWriter writer(saveFormatMat);
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  saver->start();
  saver->stop();
  saver->join();
  saver->enqueueResult(results, "late", settings(), "sweep", device);
  ASSERT_EQ(writer.taken().size(), 1u);
  EXPECT_EQ(writer.taken()[0].base, "late");
  EXPECT_EQ(saver->pendingCount(), 0u);
  saver->start();
  saver->enqueueChunks(results, "again", settings(saveModeAutosaveStart), "sweep", device);
  ASSERT_TRUE(drained());
  EXPECT_EQ(writer.taken().size(), 2u);
}

// A join that comes after the loop has already ended asks it to stop once
// more; a restarted saver must still take and write its requests.
TEST_F(SaveBackgroundTest, ARestartAfterAJoinOfAnEndedLoopSavesAgain) {
  test::RecordingWriter writer(saveFormatMat);
  CoreNodeTree results{{"/dev1/a", test::doubleNode(1)}};
  saver->start();
  saver->stop();
  test::waitUntil([&] { return !saver->isRunning(); }, 30s);
  ASSERT_FALSE(saver->isRunning());
  saver->join();
  saver->start();
  saver->enqueueChunks(results, "again", settings(saveModeAutosaveStart), "sweep", device);
  ASSERT_TRUE(drained());
  EXPECT_EQ(writer.taken().size(), 1u);
}

TEST_F(SaveBackgroundTest, IncrementalSavesTakeOnlyNewChunks) {
  CoreNodeTree results{{"/dev1/a", test::doubleNode(2)}, {"/dev1/b", test::doubleNode(1)}};
  saver->enqueueChunks(results, "x", settings(saveModeAutosaveContinue), "sweep", device);
  auto grown = std::dynamic_pointer_cast<qxData<CoreDouble>>(results.at("/dev1/a"));
  grown->growBy(1);
  grown->lastChunkHeader()->createdtimestamp = 9;
  test::RecordingWriter writer(saveFormatMat);
  saver->enqueueChunks(results, "x", settings(saveModeAutosaveContinue), "sweep", device);
  saver->start();
  ASSERT_TRUE(drained());
  const auto saves = writer.taken();
  ASSERT_EQ(saves.size(), 3u);  // first request: two chunks, one MAT file each
  EXPECT_EQ(saves[2].paths, std::vector<std::string>{"/dev1/a"});
}

TEST_F(SaveBackgroundTest, SelectedChunksOnly) {
  auto node = test::doubleNode(3);
  node->chunkHeader(1)->status = 1;
  CoreNodeTree results{{"/dev1/a", node}};
  std::uint64_t chunks = 0;
  auto previous = registerSaveWriter(saveFormatMat, [&](CoreNodeTree& tree, const SaveTarget&) {
    chunks = tree.at("/dev1/a")->chunkCount();
    return std::uint64_t{1};
  });
  saver->enqueueChunks(results, "x", settings(saveModeSelected), "sweep", device);
  saver->start();
  ASSERT_TRUE(drained());
  registerSaveWriter(saveFormatMat, previous);
  EXPECT_EQ(chunks, 1u);
  EXPECT_EQ(node->chunkCount(), 3u);
}

}  // namespace
}  // namespace qorvex
