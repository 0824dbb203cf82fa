// Modules by handle: creation on sessions of their own, handles that are
// never reused, failures of module threads, and teardown with modules that
// still run.
#include "api/common/api_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/common/module_types.hpp"
#include "api/common/test_module.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/wait_until.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

class FakeConnections final : public ClientConnectionFactory {
public:
  std::unique_ptr<ClientConnection> makeClientConnection(ServerKind) override {
    states.push_back(std::make_shared<test::FakeConnectionState>());
    return std::make_unique<test::FakeConnection>(states.back());
  }
  std::vector<std::shared_ptr<test::FakeConnectionState>> states;
};

class ApiSessionModulesTest : public ::testing::Test {
protected:
  void open(std::int32_t apiLevel = 6, std::int64_t joinTimeoutMs = 10000) {
    factory = std::make_shared<test::TestModuleFactory>(joinTimeoutMs);
    auto connections = std::make_unique<FakeConnections>();
    connectionStates = &connections->states;
    session = std::make_unique<ApiSession>();
    session->initialize("localhost", 8004, apiLevel, "", std::move(connections), factory);
  }
  void TearDown() override { session.reset(); }

  std::shared_ptr<test::TestModule> module(std::size_t i) { return factory->created.at(i).lock(); }

  // Calls `op` until it throws (a module thread's exception reaches the
  // carrier asynchronously); returns the message, or "" after the time-out.
  template <typename Op>
  std::string nextFailure(Op op) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        op();
      } catch (const QXException& e) {
        return e.what();
      }
      std::this_thread::yield();
    }
    return {};
  }

  // Waits (bounded) until the module's thread has ended, its failure handed over.
  static void waitEnded(const std::shared_ptr<test::TestModule>& m) {
    test::waitUntil([&] { return !m->isRunning(); }, 30s);
  }

  std::shared_ptr<test::TestModuleFactory> factory;
  std::vector<std::shared_ptr<test::FakeConnectionState>>* connectionStates = nullptr;
  std::unique_ptr<ApiSession> session;
};

using test::messageOf;

TEST_F(ApiSessionModulesTest, ModulesRunOnSessionsOfTheirOwn) {
  open();
  const std::uint64_t handle = session->createModule(0);
  EXPECT_EQ(factory->types, std::vector<int>{0});
  ASSERT_EQ(connectionStates->size(), 2u);  // the session's and the module's
  EXPECT_TRUE((*connectionStates)[1]->connected);
  EXPECT_EQ(module(0)->session().getApiLevel(), 6u);
  EXPECT_EQ(session->moduleProgress(handle), 0.5);
  session->executeModule(handle);
  EXPECT_EQ(module(0)->executed, 1);
  EXPECT_EQ(session->helpModule(handle, "/sweep/start"),
            "\n/sweep/start\nStart frequency.\nProperties: Read, Write\nType: Double\nUnit: Hz\n");
  EXPECT_TRUE(session->clearModule(handle));
  EXPECT_FALSE((*connectionStates)[1]->connected);  // its session went with it
  // Cleared already: nothing left to do; a handle never handed out is refused.
  EXPECT_FALSE(session->clearModule(handle));
  EXPECT_EQ(messageOf([&] { session->clearModule(handle + 1); }), "No module found for the handle specified.");
}

TEST_F(ApiSessionModulesTest, ApiLevelZeroGivesModuleSessionsLevelOne) {
  open(0);
  session->createModule(4);
  EXPECT_EQ(module(0)->session().getApiLevel(), 1u);
}

TEST_F(ApiSessionModulesTest, ARemovedModulesHandleIsNeverHandedOutAgain) {
  open();
  const std::uint64_t first = session->createModule(0);
  session->clearModule(first);
  std::set<std::uint64_t> later;
  for (int i = 0; i < 5; ++i) later.insert(session->createModule(1));
  EXPECT_EQ(later.count(first), 0u);
  EXPECT_EQ(messageOf([&] { session->getModuleDouble(first, "/x"); }), "No module found for the handle specified.");
  EXPECT_EQ(messageOf([&] { session->setModuleParameter(first, "/x", 1.0); }),
            "Illegal module handle encountered in attempt to set parameter '/x'.");
  EXPECT_EQ(session->moduleCount(), 5u);
}

TEST_F(ApiSessionModulesTest, UnknownHandlesFailWithTheirTexts) {
  open();
  EXPECT_EQ(messageOf([&] { session->getModuleDouble(12345, "/x"); }), "No module found for the handle specified.");
  EXPECT_EQ(messageOf([&] { session->setModuleParameter(12345, "/x", std::int64_t{1}); }),
            "Illegal module handle encountered in attempt to set parameter '/x'.");
  double value = 1;
  EXPECT_EQ(messageOf([&] { session->setModuleParameter(12345, "/x", &value, 9, 1); }),
            "Unknown vector element type 9: the element types are 0 (uint8) to 8 (complex_double).");
}

// A module thread's failure belongs to its module: its next call raises it,
// once; calls to other modules never see it.
TEST_F(ApiSessionModulesTest, AModuleThreadsFailureIsRaisedByItsOwnNextCallOnce) {
  open();
  const std::uint64_t a = session->createModule(0);
  const std::uint64_t b = session->createModule(1);
  module(0)->fail("module a failed");
  waitEnded(module(0));
  EXPECT_EQ(session->moduleProgress(b), 0.5);
  session->setModuleParameter(b, "/x", 1.5);
  EXPECT_EQ(messageOf([&] { session->moduleProgress(a); }), "module a failed");
  EXPECT_EQ(session->moduleProgress(a), 0.5);
  // A module whose thread ended by a failure runs again after execute.
  EXPECT_FALSE(module(0)->isRunning());
  session->executeModule(a);
  EXPECT_TRUE(module(0)->isRunning());
  // A set hands its value over first and reports the failure afterwards.
  module(0)->fail("again");
  const std::string failure = nextFailure([&] { session->setModuleParameter(a, "/x", 2.5); });
  EXPECT_EQ(failure, "again");
  EXPECT_EQ(module(0)->lastDouble, 2.5);
}

// A failure no call raised goes with its module when the module is dropped:
// it is logged, and no later module of the session ever raises it.
TEST_F(ApiSessionModulesTest, ADroppedModulesFailureGoesWithIt) {
  test::LogCapture log(0);
  open();
  const std::uint64_t a = session->createModule(0);
  module(0)->fail("failure of the dropped module");
  waitEnded(module(0));
  session->dropModule(a);
  const std::uint64_t c = session->createModule(1);
  EXPECT_EQ(session->moduleProgress(c), 0.5);
  session->executeModule(c);
  EXPECT_NE(log.text().find("failure of the dropped module"), std::string::npos) << log.text();
}

// A failed background save is raised by the next call to its own module,
// once, and that call does nothing else; calls to other modules never see it.
TEST_F(ApiSessionModulesTest, ASaveFailureIsRaisedByItsOwnModulesNextCallOnly) {
  open();
  const std::uint64_t a = session->createModule(0);
  const std::uint64_t b = session->createModule(1);
  module(0)->saveFailure = std::make_exception_ptr(QXException("save of a failed"));
  EXPECT_EQ(session->moduleProgress(b), 0.5);
  session->setModuleParameter(b, "/x", 1.5);
  EXPECT_EQ(messageOf([&] { session->setModuleParameter(a, "/x", 2.5); }), "save of a failed");
  EXPECT_EQ(module(0)->lastDouble, 0);
  EXPECT_EQ(session->moduleProgress(a), 0.5);
  module(0)->saveFailure = std::make_exception_ptr(QXException("save of a failed"));
  EXPECT_EQ(messageOf([&] { session->moduleProgress(a); }), "save of a failed");
  // One still held when the module is cleared is raised once the module is gone.
  module(0)->saveFailure = std::make_exception_ptr(QXException("last save of a failed"));
  EXPECT_EQ(messageOf([&] { session->clearModule(a); }), "last save of a failed");
  EXPECT_EQ(session->moduleCount(), 1u);
  EXPECT_EQ(session->moduleProgress(b), 0.5);
}

// Disconnect clears the modules: each failure no call raised goes with its
// module into the log, and none is left for calls after a new connect.
TEST_F(ApiSessionModulesTest, DisconnectLogsEveryUnraisedFailureAndLeavesNone) {
  test::LogCapture log(0);
  open();
  session->createModule(0);
  session->createModule(1);
  module(0)->fail("first failure");
  waitEnded(module(0));
  module(1)->fail("second failure");
  waitEnded(module(1));
  session->disconnect();
  EXPECT_EQ(session->moduleCount(), 0u);
  const std::string text = log.text();
  EXPECT_NE(text.find("Child Thread Exception: first failure"), std::string::npos) << text;
  EXPECT_NE(text.find("Child Thread Exception: second failure"), std::string::npos) << text;
  session->connect();
  EXPECT_EQ(messageOf([&] { session->moduleProgress(99); }), "No module found for the handle specified.");
  const std::uint64_t c = session->createModule(0);
  EXPECT_EQ(session->moduleProgress(c), 0.5);
}

// A failure no call has raised yet reaches the next module call even when
// connect() comes first, and a failure after connect() is kept too.
TEST_F(ApiSessionModulesTest, ConnectKeepsAFailureNotRaisedYet) {
  open();
  const std::uint64_t a = session->createModule(0);
  module(0)->fail("before connect");
  waitEnded(module(0));
  ASSERT_FALSE(module(0)->isRunning());
  session->connect();
  EXPECT_EQ(messageOf([&] { session->moduleProgress(a); }), "before connect");
  session->executeModule(a);
  module(0)->fail("after connect");
  EXPECT_EQ(nextFailure([&] { session->moduleProgress(a); }), "after connect");
}

TEST_F(ApiSessionModulesTest, DestroyingTheSessionWhileAModuleThreadIsStuckLeavesItNothingDangling) {
  open(6, 50);
  session->createModule(0);
  std::shared_ptr<test::TestModule> stuck = module(0);
  std::future<void> stopped = stuck->stoppedFuture();
  stuck->holdThread();
  session.reset();  // the join times out; the module's session and the carrier must stay
  stuck->release();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stuck->hostSeenAfterRelease, "localhost");
}

TEST_F(ApiSessionModulesTest, ReinitializingStopsTheModulesOfTheOldSession) {
  open();
  session->createModule(0);
  std::future<void> stopped = module(0)->stoppedFuture();
  session->initialize("localhost", 8004, 6, "", std::make_unique<FakeConnections>(), factory);
  EXPECT_EQ(stopped.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(session->moduleCount(), 0u);
}

TEST_F(ApiSessionModulesTest, VectorsAreCopiedOutOnlyWhenTheyFit) {
  open();
  const std::uint64_t handle = session->createModule(0);
  std::vector<std::uint8_t> buffer(80);
  std::uint32_t size = 64, type = 0, count = 7;
  EXPECT_THROW(session->getVector(handle, "/v", buffer.data(), size, type, count), ApiLengthException);
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(type, 5u);
  session->getVector(handle, "/v", buffer.data(), size, type, count);
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(buffer[79], 79);
  const char text[] = "hello";
  session->setModuleParameter(handle, "/v", text, 6, 5);
  EXPECT_EQ(module(0)->lastVector.elementType, 0u);
  EXPECT_EQ(module(0)->lastVector.data()->size(), 5u);
}

TEST_F(ApiSessionModulesTest, ModulesByNameAndRecorders) {
  open();
  std::uint64_t handle = 0;
  const std::uint64_t created = session->createModule("scopeModule", &handle);
  EXPECT_EQ(created, handle);
  EXPECT_EQ(factory->types.back(), 11);
  session->createRecorderModule(1.0, 0);
  EXPECT_EQ(factory->types.back(), 2);
  try {
    session->createModule("noSuchModule", &handle);
    FAIL();
  } catch (const ApiNotFoundException& e) {
    EXPECT_NE(std::string(e.what()).find("Path 'noSuchModule'."), std::string::npos);
  }
}

TEST_F(ApiSessionModulesTest, WithoutAModuleFactoryCreationFails) {
  ApiSession plain;
  plain.initialize("localhost", 8004, 6, "", std::make_unique<FakeConnections>(), nullptr);
  EXPECT_EQ(messageOf([&] { plain.createModule(0); }), "No module factory is available.");
  EXPECT_EQ(plain.moduleCount(), 0u);
}

TEST(ModuleTypesTest, NamesAndTheTriggerAlias) {
  EXPECT_EQ(moduleTypeFromName("sweep", kFrontendC), 0);
  EXPECT_EQ(moduleTypeFromName("quantumAnalyzerModule", kFrontendPython), 13);
  EXPECT_EQ(moduleTypeFromName("trigger", kFrontendC), 2);
  EXPECT_EQ(messageOf([] { moduleTypeFromName("trigger", kFrontendPython); }),
            "Unknown module type requested (trigger).");
  EXPECT_EQ(moduleTypeName(12), "dataAcquisitionModule");
  EXPECT_EQ(messageOf([] { moduleTypeName(14); }), "Unknown module type requested (14).");
}

}  // namespace
}  // namespace qorvex
