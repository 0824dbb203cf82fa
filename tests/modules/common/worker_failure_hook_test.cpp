// How the module base ends a worker that failed: the module's own hook runs
// once per failure, after the caller's carrier holds it and before the module
// reads as finished; a hook or a carrier that throws does not keep the module
// from ending.
#include "test_module.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qorvex {
namespace {

// Notes, in the order they happen on the worker's failure path, what the
// carrier and the module's hook saw.
class FailureLog {
public:
  void note(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

std::string textOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

class RecordingCarrier final : public threading::ExceptionCarrier {
public:
  RecordingCarrier(FailureLog& log, bool throws) : ExceptionCarrier(64), log_(log), throws_(throws) {}
  void handle(const std::exception_ptr& failure) override {
    ExceptionCarrier::handle(failure);
    log_.note("carrier holds: " + textOf(failure));
    if (throws_) throw std::runtime_error("carrier failed");
  }

private:
  FailureLog& log_;
  const bool throws_;
};

struct HookCase {
  const char* name;
  bool hookThrows;
  bool carrierThrows;
};

void PrintTo(const HookCase& c, std::ostream* out) { *out << c.name; }

class WorkerFailureHook : public ::testing::TestWithParam<HookCase> {
protected:
  FailureLog log;
  RecordingCarrier carrier{log, GetParam().carrierThrows};
  std::shared_ptr<test::FakeConnectionState> state = std::make_shared<test::FakeConnectionState>();
  ClientSession session{"localhost", 8004,
                        std::make_unique<test::ListingConnection>(
                            state, std::make_shared<std::map<std::string, std::vector<std::string>>>()),
                        6};
  std::shared_ptr<test::TestModule> module = std::make_shared<test::TestModule>(carrier, session);

  void SetUp() override {
    module->failureHook = [this, throws = GetParam().hookThrows](const std::exception_ptr& failure) {
      log.note(std::string("hook ") + (module->isFinishedFlagSet() ? "after finished" : "while busy") + ": " +
               textOf(failure));
      // Ending a module's work takes a moment: a caller that took the failure
      // from the carrier meanwhile must not find the module still busy.
      // A span of the clock, not a count of yields: on a busy machine each
      // yield may give the processor away for a whole time slice.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (throws) throw std::runtime_error("hook failed");
    };
    module->start();
  }
  void TearDown() override {
    module->stop();
    module->join();
  }
};

TEST_P(WorkerFailureHook, RunsOncePerFailureBetweenTheCarrierAndFinished) {
  std::vector<std::string> expected;
  for (int failure = 1; failure <= 2; ++failure) {
    SCOPED_TRACE("failure " + std::to_string(failure));
    module->execute();
    ASSERT_FALSE(module->finished());
    module->failStep = true;
    std::exception_ptr carried;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(carried = carrier.pop())) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::yield();
    }
    // Whoever took the failure sees the module ended by it.
    EXPECT_TRUE(module->finished());
    expected.push_back("carrier holds: worker step failed");
    expected.push_back("hook while busy: worker step failed");
    EXPECT_EQ(log.entries(), expected);
    EXPECT_TRUE(module->hasThrown());
    // The worker's failure, not the hook's or the carrier's, is what callers get.
    EXPECT_EQ(textOf(carried), "worker step failed");
    EXPECT_FALSE(carrier.pop());
    try {
      module->execute();
      ADD_FAILURE() << "execute after the failure returned";
    } catch (const QXAPIException& e) {
      EXPECT_STREQ(e.what(), "worker step failed");
    }
    // Started again, as the API session does on execute.
    module->failStep = false;
    module->join();
    module->start();
  }
  // A worker that ends without failing runs no hook.
  module->stop();
  module->join();
  EXPECT_EQ(log.entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerFailureHook,
                         ::testing::Values(HookCase{"Quiet", false, false}, HookCase{"HookThrows", true, false},
                                           HookCase{"CarrierThrows", false, true},
                                           HookCase{"BothThrow", true, true}),
                         [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
