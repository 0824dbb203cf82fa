#include "threading/runnable.hpp"

#include "threading/exception_carrier.hpp"
#include "threading/join_timeout_exception.hpp"
#include "threading/log_capture.hpp"
#include "threading/test_event.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace qorvex::threading {
namespace {

using qorvex::testing::LogCapture;
using qorvex::testing::TestEvent;
using ::testing::MatchesRegex;

constexpr std::int64_t kShortJoinMs = 100;

// Counts its hooks; a step can be made to block or to throw.
class Probe : public Runnable {
public:
  Probe(std::string name, ExceptionHandler& handler, std::int64_t joinMs = 10000)
      : Runnable(std::move(name), handler, joinMs) {}
  ~Probe() override {
    // Let a blocked step return so that the base destructor's join succeeds.
    releaseSteps.set();
    Runnable::join();
    if (stopsSeenAtDestruction) *stopsSeenAtDestruction = stops.load();
    if (destroyed) destroyed->set();
  }

  std::atomic<int> starts{0}, steps{0}, stops{0};
  std::function<void()> step;  // set before start
  TestEvent steppedThrice, releaseSteps, stopped;
  TestEvent ended;  // the first loop ended, normally or by a failure
  TestEvent* destroyed = nullptr;
  std::atomic<int>* stopsSeenAtDestruction = nullptr;

protected:
  void onStart() override { ++starts; }
  void loopStep() override {
    if (++steps == 3) steppedThrice.set();
    try {
      if (step) step();
    } catch (...) {
      ended.set();
      throw;
    }
    std::this_thread::yield();
  }
  void onStop() override {
    ++stops;
    stopped.set();
    ended.set();
  }
};

struct RunnableTest : ::testing::Test {
  ExceptionCarrier carrier{16};
};

TEST_F(RunnableTest, RunsStartStepsAndStopHooks) {
  auto probe = std::make_shared<Probe>("probe", carrier);
  probe->start();
  ASSERT_TRUE(probe->steppedThrice.wait());
  EXPECT_TRUE(probe->isRunning());
  probe->join();
  EXPECT_EQ(probe->starts, 1);
  EXPECT_EQ(probe->stops, 1);
  EXPECT_FALSE(probe->isRunning());
  EXPECT_FALSE(probe->hasThrown());
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST_F(RunnableTest, JoinWithoutStartSucceedsAndLeavesItRestartable) {
  auto probe = std::make_shared<Probe>("probe", carrier);
  EXPECT_NO_THROW(probe->join());
  probe->start();
  ASSERT_TRUE(probe->steppedThrice.wait());
  probe->join();
  EXPECT_EQ(probe->starts, 1);
}

TEST_F(RunnableTest, SecondStartWhileRunningStartsNoSecondThread) {
  auto probe = std::make_shared<Probe>("probe", carrier);
  probe->start();
  probe->start();
  ASSERT_TRUE(probe->steppedThrice.wait());
  probe->join();
  EXPECT_EQ(probe->starts, 1);
}

TEST_F(RunnableTest, StartAfterStopWithoutJoinDoesNothingAndJoinAllowsRestart) {
  auto probe = std::make_shared<Probe>("probe", carrier);
  probe->start();
  probe->stop();
  ASSERT_TRUE(probe->stopped.wait());
  EXPECT_TRUE(probe->isStopped());
  probe->start();
  EXPECT_EQ(probe->starts, 1);
  probe->join();
  probe->start();
  ASSERT_TRUE(probe->stopped.wait());  // still set from the first loop
  probe->join();
  EXPECT_EQ(probe->starts, 2);
  EXPECT_EQ(probe->stops, 2);
}

TEST_F(RunnableTest, StartNeedsSharedOwnership) {
  Probe probe("probe", carrier);
  EXPECT_THROW(probe.start(), std::bad_weak_ptr);
}

TEST_F(RunnableTest, LoopEndsAndDestroysRunnableWhenItIsTheLastOwner) {
  TestEvent destroyed;
  std::atomic<int> stops{-1};
  auto probe = std::make_shared<Probe>("orphan", carrier);
  probe->destroyed = &destroyed;
  probe->stopsSeenAtDestruction = &stops;
  probe->start();
  ASSERT_TRUE(probe->steppedThrice.wait());
  probe.reset();
  ASSERT_TRUE(destroyed.wait());
  EXPECT_EQ(stops, 1);
}

TEST_F(RunnableTest, ExceptionFromStepReachesHandlerOnceWithoutStopHook) {
  auto probe = std::make_shared<Probe>("thrower", carrier);
  TestEvent entered;
  probe->step = [&] {
    entered.set();
    throw std::runtime_error("step failed");
  };
  probe->start();
  ASSERT_TRUE(entered.wait());
  probe->join();
  EXPECT_TRUE(probe->hasThrown());
  EXPECT_TRUE(probe->isStopped());
  EXPECT_EQ(probe->stops, 0);
  EXPECT_THROW(carrier.rethrowOldest(), std::runtime_error);
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST_F(RunnableTest, IoExceptionArrivesAsDeviceException) {
  auto probe = std::make_shared<Probe>("io", carrier);
  TestEvent entered;
  probe->step = [&] {
    entered.set();
    QX_THROW(QXIOException("link lost"));
  };
  probe->start();
  ASSERT_TRUE(entered.wait());
  probe->join();
  try {
    carrier.rethrowOldest();
    FAIL() << "nothing was handed over";
  } catch (const QXDeviceException& e) {
    EXPECT_EQ(e.message(), "link lost");
  }
}

TEST_F(RunnableTest, JoinTimeOutNamesTheRunnerAndItsThread) {
  auto probe = std::make_shared<Probe>("slow", carrier, kShortJoinMs);
  TestEvent entered;
  probe->step = [&] {
    entered.set();
    probe->releaseSteps.wait();
  };
  probe->start();
  ASSERT_TRUE(entered.wait());
  try {
    probe->join();
    FAIL() << "join did not time out";
  } catch (const JoinTimeoutException& e) {
    EXPECT_THAT(e.message(), MatchesRegex("Joining loop thread timed out for runner slow with thread id [0-9]+\\."));
    EXPECT_EQ(e.code(), 0x8000);
  }
  probe->releaseSteps.set();
  EXPECT_NO_THROW(probe->join());
}

TEST_F(RunnableTest, JoinTimeOutWithoutNameNamesOnlyTheThread) {
  auto probe = std::make_shared<Probe>("", carrier, kShortJoinMs);
  TestEvent entered;
  probe->step = [&] {
    entered.set();
    probe->releaseSteps.wait();
  };
  probe->start();
  ASSERT_TRUE(entered.wait());
  try {
    probe->join();
    FAIL() << "join did not time out";
  } catch (const JoinTimeoutException& e) {
    EXPECT_THAT(e.message(), MatchesRegex("Joining loop thread timed out for thread id [1-9][0-9]*\\."));
  }
  probe->releaseSteps.set();
}

TEST_F(RunnableTest, ChildrenStartWithParentAndTimeOutsAreCollected) {
  auto parent = std::make_shared<Probe>("parent", carrier, kShortJoinMs);
  auto a = std::make_shared<Probe>("childa", carrier, kShortJoinMs);
  auto b = std::make_shared<Probe>("childb", carrier, kShortJoinMs);
  TestEvent aIn, bIn;
  a->step = [&] { aIn.set(); a->releaseSteps.wait(); };
  b->step = [&] { bIn.set(); b->releaseSteps.wait(); };
  parent->addChild(a);
  parent->addChild(b);
  ASSERT_TRUE(aIn.wait());
  ASSERT_TRUE(bIn.wait());
  parent->start();
  ASSERT_TRUE(parent->steppedThrice.wait());
  try {
    parent->join();
    FAIL() << "join did not time out";
  } catch (const JoinTimeoutException& e) {
    EXPECT_THAT(e.message(), MatchesRegex("(Joining loop thread timed out for runner child[ab] with thread id "
                                          "[0-9]+\\.){2,}"));
  }
  a->releaseSteps.set();
  b->releaseSteps.set();
  a->join();
  b->join();
}

TEST_F(RunnableTest, StopReachesChildrenAndUnlinksThem) {
  auto parent = std::make_shared<Probe>("parent", carrier);
  auto child = std::make_shared<Probe>("child", carrier);
  parent->addChild(child);
  parent->start();
  ASSERT_TRUE(child->steppedThrice.wait());
  parent->stop();
  ASSERT_TRUE(child->stopped.wait());
  ASSERT_TRUE(parent->stopped.wait());
  parent->join();
  std::ostringstream dump;
  parent->logDump(dump);
  EXPECT_NE(dump.str().find("Children:       0"), std::string::npos);
  child->join();
}

// Adopts its child from its start hook, as the modules do with their savers.
class Adopter : public Probe {
public:
  using Probe::Probe;
  std::shared_ptr<Probe> child;

protected:
  void onStart() override {
    Probe::onStart();
    addChild(child);
  }
};

// However the tree ended (a stop, or a failure of the parent's or the child's
// loop), joining the parent and starting it again starts the child again:
// no stop is left standing on a child that a stop unlinked.
TEST_F(RunnableTest, AChildUnlinkedByAStopRunsAgainAfterTheParentIsJoinedAndStarted) {
  enum class End { parentStopped, parentFailed, childFailed };
  const std::pair<End, const char*> endings[] = {{End::parentStopped, "parent stopped"},
                                                 {End::parentFailed, "parent's loop failed"},
                                                 {End::childFailed, "child's loop failed"}};
  for (const auto& [end, name] : endings) {
    SCOPED_TRACE(name);
    auto parent = std::make_shared<Adopter>("parent", carrier);
    auto child = std::make_shared<Probe>("child", carrier);
    parent->child = child;
    std::atomic<bool> parentFails{false}, childFails{false};
    TestEvent secondLoop;
    parent->step = [&] {
      if (parentFails) throw std::runtime_error("parent failed");
    };
    child->step = [&] {
      if (childFails) throw std::runtime_error("child failed");
      if (child->starts == 2) secondLoop.set();
    };
    parent->start();
    ASSERT_TRUE(child->steppedThrice.wait());
    if (end == End::parentStopped) parent->stop();
    if (end == End::parentFailed) parentFails = true;
    if (end == End::childFailed) childFails = true;
    ASSERT_TRUE(child->ended.wait());
    parent->join();
    parentFails = childFails = false;
    parent->start();
    EXPECT_TRUE(secondLoop.wait()) << "the child did not run again";
    EXPECT_EQ(parent->starts, 2);
    parent->join();
    EXPECT_FALSE(child->isRunning());
    while (carrier.pop()) {
    }
  }
}

TEST_F(RunnableTest, AddChildIgnoresEmptyAndDuplicateChildren) {
  auto parent = std::make_shared<Probe>("parent", carrier);
  auto child = std::make_shared<Probe>("child", carrier);
  parent->addChild(nullptr);
  parent->addChild(child);
  parent->addChild(child);
  std::ostringstream dump;
  parent->logDump(dump);
  EXPECT_NE(dump.str().find("Children:       1"), std::string::npos);
  parent->join();
}

class AdoptsInConstructor : public Runnable {
public:
  AdoptsInConstructor(ExceptionHandler& handler, Runnable& child) : Runnable("adopter", handler, 10000) {
    setThisAsParentOf(child);
  }
};

TEST_F(RunnableTest, AddingAChildFromTheParentsConstructorThrows) {
  auto child = std::make_shared<Probe>("child", carrier);
  try {
    AdoptsInConstructor adopter(carrier, *child);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Attempt to add a child Runnable from parent's ctor");
  }
}

TEST_F(RunnableTest, LogDumpOfAnIdleParentWithTwoChildren) {
  auto parent = std::make_shared<Probe>("parent", carrier);
  auto a = std::make_shared<Probe>("a", carrier);
  auto b = std::make_shared<Probe>("b", carrier);
  parent->addChild(a);
  parent->addChild(b);
  std::ostringstream dump;
  parent->logDump(dump);
  parent->join();
  EXPECT_EQ(dump.str(),
            "-- Runnable Log Data Start --------------------------\n"
            "Runnable:       parent\n"
            "Children:       2\n"
            "Status:  Threw: false\n"
            "       Stopped: false\n"
            "       Running: false\n"
            "-- Runnable Log Data End   --------------------------");
  EXPECT_FALSE(dump.flags() & std::ios_base::boolalpha);
}

TEST_F(RunnableTest, PriorityChangesAreBoundedAndNeverFail) {
  LogCapture log;
  auto probe = std::make_shared<Probe>("prio", carrier);
  probe->setPriorityOfCurrentThread(2);  // no Runner yet: nothing happens
  EXPECT_FALSE(log.contains("Failed to change priority"));
  TestEvent done;
  probe->step = [&] {
    if (done.isSet()) return;
    probe->setPriorityOfCurrentThread(3);
    probe->setPriorityOfCurrentThread(1);
    probe->setPriorityOfCurrentThread(2);  // may be refused without privileges
    done.set();
  };
  probe->start();
  ASSERT_TRUE(done.wait());
  probe->join();
  EXPECT_FALSE(probe->hasThrown());
}

TEST_F(RunnableTest, LoopThreadCarriesTheFirst15CharactersOfTheName) {
  auto probe = std::make_shared<Probe>("a-very-long-runnable-name", carrier);
  std::string seen;
  TestEvent named;
  probe->step = [&] {
    if (named.isSet()) return;
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen = buffer;
    named.set();
  };
  probe->start();
  ASSERT_TRUE(named.wait());
  probe->join();
  EXPECT_EQ(seen, "a-very-long-run");
}

TEST_F(RunnableTest, DestructorLogsExit) {
  LogCapture log;
  auto probe = std::make_shared<Probe>("", carrier);
  probe->start();
  ASSERT_TRUE(probe->steppedThrice.wait());
  probe->join();  // the loop has released it: the destructor runs here
  probe.reset();
  EXPECT_TRUE(log.contains("Runnable exiting."));
}

}  // namespace
}  // namespace qorvex::threading
