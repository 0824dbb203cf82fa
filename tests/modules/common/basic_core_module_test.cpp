#include "support/log_capture.hpp"
#include "support/wait_until.hpp"
#include "test_module.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qorvex {
namespace {

using test::ModuleFixture;

struct ModuleTest : ::testing::Test, ModuleFixture {};

TEST_F(ModuleTest, NewModuleIsFinishedAndRunning) {
  EXPECT_TRUE(module->finished());
  EXPECT_TRUE(module->isRunning());
  EXPECT_EQ(module->progress(), 0.25);
  std::uint64_t stamp = 0;
  EXPECT_TRUE(module->hasUpdate(stamp));
}

TEST_F(ModuleTest, SetThenGetSeesTheNewValue) {
  module->setInt("count", 42);
  EXPECT_EQ(module->getInt("sweep/count"), 42);
  module->setDouble("/sweep/Start", 2.5);
  EXPECT_EQ(module->getDouble("START"), 2.5);
  module->setString("device", "dev8");
  EXPECT_EQ(module->getString("device"), "dev8");
}

TEST_F(ModuleTest, TypedGettersConvert) {
  module->setDouble("start", 2.9);
  EXPECT_EQ(module->getInt("start"), 2);
  module->setDouble("start", -2.9);
  EXPECT_EQ(module->getInt("start"), -2);
  module->setInt("count", 7);
  EXPECT_EQ(module->getDouble("count"), 7.0);
  EXPECT_THROW(module->getComplex("count"), QXAPIException);
  try {
    module->getString("count");
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal data type during processsing of get command.");
  }
}

TEST_F(ModuleTest, GetOfWildcardAndUnknownPaths) {
  EXPECT_EQ(module->get("*").size(), 7u);
  EXPECT_EQ(module->get("save/*").size(), 1u);
  EXPECT_TRUE(module->get("/nothing").empty());
  try {
    module->getDouble("/nothing");
    ADD_FAILURE();
  } catch (const ApiNotFoundException& e) {
    EXPECT_EQ(e.code(), 0x4003);
  }
}

TEST_F(ModuleTest, SetRefusals) {
  try {
    module->setDouble("/missing", 1.0);
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(),
                 "Path /missing not found. This module has no such parameter; it has count, device, remainingtime, "
                 "save/*, start, vector, xmapping.");
  }
  try {
    module->setDouble("remainingtime", 1.0);
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Path remainingtime is read-only.");
  }
  try {
    module->setString("start", "x");
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Path start is not a string parameter.");
  }
}

TEST_F(ModuleTest, ReadOnlyRefusalRaisesNoInterrupt) {
  auto quiet = std::make_shared<test::TestModule>(carrier, session);  // not started: nobody clears the flag
  EXPECT_THROW(quiet->setDouble("remainingtime", 1.0), QXAPIException);
  EXPECT_FALSE(quiet->interrupt());
  quiet->setInt("count", 1);
  EXPECT_TRUE(quiet->interrupt());
}

TEST_F(ModuleTest, TextSetOnIntegerResolvesKeywords) {
  module->setString("xmapping", "log");
  EXPECT_EQ(module->getInt("xmapping"), 1);
  module->setString("save/fileformat", "hdf5");
  EXPECT_EQ(module->getInt("save/fileformat"), 4);
  try {
    module->setString("xmapping", "cubic");
    ADD_FAILURE();
  } catch (const ApiInvalidKeywordException& e) {
    EXPECT_EQ(e.code(), 0x4005);
  }
}

TEST_F(ModuleTest, FailedSetIsReportedByTheNextCall) {
  module->setComplex("count", {1.0, 2.0});  // accepted here, refused on the worker
  try {
    module->getInt("count");
    ADD_FAILURE();
  } catch (const QXTypeMismatchException& e) {
    EXPECT_STREQ(e.what(), "Cannot set a Complex to a Integer (64 bit) module parameter for the node /count.");
  }
  EXPECT_EQ(module->getInt("count"), 0);
}

TEST_F(ModuleTest, SetBeforeExecuteIsInEffectAtReset) {
  module->setInt("count", 9);
  module->execute();
  EXPECT_EQ(module->countAtReset.load(), 9);
  EXPECT_FALSE(module->finished());
  module->finish();
  EXPECT_TRUE(module->finished());
}

TEST_F(ModuleTest, FinishOnFinishedModulePostsNothing) {
  module->failFinish = true;
  EXPECT_NO_THROW(module->finish());
}

TEST_F(ModuleTest, FailingOnFinishReachesTheCaller) {
  module->execute();
  module->failFinish = true;
  try {
    module->finish();
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "finish failed");
  }
  EXPECT_TRUE(module->finished());
}

TEST_F(ModuleTest, ExecuteTimesOutWhileTheWorkerDoesNotServe) {
  module->stall = true;
  try {
    module->execute();
    ADD_FAILURE();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Timeout during execute in sweep module.");
  }
  module->stall = false;
  EXPECT_NO_THROW(module->execute());
}

TEST_F(ModuleTest, StopWakesACallerWaitingForTheWorker) {
  test::LogCapture log;
  module->stall = true;
  const auto begin = std::chrono::steady_clock::now();
  std::thread caller([&] { EXPECT_NO_THROW(module->execute()); });
  // Whether the caller already waits or not, a stop releases it long before 5 s.
  module->stop();
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
}

TEST_F(ModuleTest, AWorkerEndedByAFailureIsFinishedAndExecuteReportsTheFailure) {
  module->execute();
  EXPECT_FALSE(module->finished());
  module->failStep = true;
  std::exception_ptr failure;
  test::waitUntil([&] { return static_cast<bool>(failure = carrier.pop()); }, std::chrono::seconds(30));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(module->finished());
  EXPECT_TRUE(module->hasThrown());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      module->execute();
      ADD_FAILURE() << "execute " << attempt << " returned";
    } catch (const QXAPIException& e) {
      EXPECT_STREQ(e.what(), "worker step failed");
    }
  }
  EXPECT_TRUE(module->finished());
  // Joined and started again (as the API session does on execute), it runs afresh.
  module->failStep = false;
  module->join();
  module->start();
  module->execute();
  EXPECT_FALSE(module->finished());
}

TEST_F(ModuleTest, ListingAndDocumentation) {
  const auto paths = module->listNodes("sweep/*", 0);
  EXPECT_EQ(paths.front(), "sweep/count");
  EXPECT_NE(module->listNodesJSON("xmapping", 0).find("Integer (enumerated)"), std::string::npos);
}

TEST_F(ModuleTest, ReadsReturnParametersOnceAfterEachChange) {
  CoreNodeTree first;
  module->read(first);
  EXPECT_EQ(first.size(), 7u);
  CoreNodeTree second;
  module->read(second);
  EXPECT_TRUE(second.empty());
  module->setInt("count", 3);
  CoreNodeTree third;
  module->read(third);
  EXPECT_EQ(third.size(), 1u);
  EXPECT_EQ(third.count("/count"), 1u);
}

TEST_F(ModuleTest, HasUpdateFollowsTheModuleTimestamp) {
  module->useResultTimestamp = true;
  module->resultTimestamp = 50;
  CoreNodeTree first;
  module->read(first);  // every parameter read once: none has an update now
  std::uint64_t stamp = 10;
  EXPECT_TRUE(module->hasUpdate(stamp));
  EXPECT_EQ(stamp, 50u);
  EXPECT_FALSE(module->hasUpdate(stamp));
  module->setInt("count", 4);
  (void)module->getInt("count");  // the set is applied
  EXPECT_TRUE(module->hasUpdate(stamp));
}

TEST_F(ModuleTest, CursorWalksTheBufferAndEndsWithNotFound) {
  module->readToCursor("/save");
  std::string path = "/save";
  std::uint32_t type = 0;
  std::uint64_t chunks = 0;
  module->selectNextNode(path, type, chunks);
  EXPECT_EQ(path, "/save/fileformat");
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(chunks, 1u);
  EXPECT_EQ(module->currentNode().first, "/save/fileformat");
  EXPECT_THROW(module->selectNextNode(path, type, chunks), ApiNotFoundException);
  EXPECT_THROW(module->selectNextNode(path, type, chunks), ApiNotFoundException);
  EXPECT_THROW(module->currentNode(), ApiNotFoundException);
}

TEST_F(ModuleTest, CursorOfAWholeRead) {
  module->readToCursor("");
  std::string path;
  std::uint32_t type = 0;
  std::uint64_t chunks = 0;
  int nodes = 0;
  try {
    for (;;) {
      module->selectNextNode(path, type, chunks);
      ++nodes;
    }
  } catch (const ApiNotFoundException&) {
  }
  EXPECT_EQ(nodes, 7);
}

TEST(ModuleCursor, NoBufferYet) {
  ModuleFixture f(false);
  std::string path = "/x";
  std::uint32_t type = 0;
  std::uint64_t chunks = 0;
  try {
    f.module->selectNextNode(path, type, chunks);
    ADD_FAILURE();
  } catch (const ApiNotFoundException& e) {
    EXPECT_NE(std::string(e.what()).find("Path '/x'."), std::string::npos);
  }
}

TEST_F(ModuleTest, ReadHandOverDeliversTheWorkersResults) {
  {
    std::lock_guard lock(module->moduleStateMutex());
    module->results["/dev1/demods/0/sample"] = std::make_shared<qxData<CoreDouble>>(false, CoreDouble{1, 2.0});
  }
  module->handOver = true;
  module->unsubscribe("*");
  CoreNodeTree tree;
  module->read(tree);
  ASSERT_EQ(tree.count("/dev1/demods/0/sample"), 1u);
}

TEST_F(ModuleTest, ReaderWaitingForAHandOverReturnsWhenTheModuleStops) {
  test::LogCapture log;
  module->stall = true;
  module->handOver = true;
  // The stalled worker still serves hand-overs; block them by stopping it first.
  module->stop();
  CoreNodeTree tree;
  EXPECT_NO_THROW(module->read(tree));
}

struct ValueTypeCase {
  std::shared_ptr<QxNode> node;
  std::uint32_t code;
};
TEST(ModuleNodeValueType, CodesByElementType) {
  const std::vector<ValueTypeCase> cases = {
      {std::make_shared<qxData<CoreDouble>>(true), 32},  {std::make_shared<qxData<CoreDouble>>(false), 1},
      {std::make_shared<qxData<CoreInteger>>(true), 33}, {std::make_shared<qxData<CoreInteger>>(false), 2},
      {std::make_shared<qxData<CoreVectorData>>(false), 67},
      {std::make_shared<qxData<BriskDemodulatorVectorData>>(false), 0},
      {std::make_shared<qxData<CoreSweeperWave>>(false), 64}, {std::make_shared<qxData<std::string>>(true), 38},
  };
  for (const auto& c : cases) EXPECT_EQ(moduleNodeValueType(*c.node), c.code);
}

TEST(CoreVectorDataToDoubles, ComplexOnly) {
  CoreVectorData complexFloat;
  complexFloat.elementType = 7;
  const float values[6] = {1, 2, 3, 4, 5, 6};
  complexFloat.setData(std::make_shared<ByteBuffer>(reinterpret_cast<const std::uint8_t*>(values),
                                                    reinterpret_cast<const std::uint8_t*>(values) + sizeof values));
  EXPECT_EQ(coreVectorDataToDoubles(complexFloat), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  CoreVectorData plain = complexFloat;
  plain.elementType = 5;
  EXPECT_TRUE(coreVectorDataToDoubles(plain).empty());
}

}  // namespace
}  // namespace qorvex
