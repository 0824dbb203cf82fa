#include "utils/kj/garbage_collector.hpp"
#include "utils/kj/join_promises.hpp"
#include "utils/kj/logging_task_set.hpp"
#include "utils/kj/map_reduce.hpp"
#include "utils/kj/thread_local_execution_context.hpp"

#include "support/kj_wait_bounded.hpp"
#include "support/param_names.hpp"
#include "threading/log_capture.hpp"

#include <gtest/gtest.h>
#include <kj/debug.h>

#include <stdexcept>
#include <vector>

namespace qorvex::kj_asio {
namespace {

using qorvex::testing::LogCapture;
using utils::ts::ExceptionOr;

using test::waitBounded;

Hopefully<void> failedWith(std::exception_ptr e) { return readyHopefully(ExceptionOr<void>::fromException(e)); }
Hopefully<void> succeeded() { return readyHopefully(ExceptionOr<void>()); }

struct TaskSetTest : ::testing::Test {
  ~TaskSetTest() noexcept override {}
  LogCapture log;
  kj::Own<ThreadLocalExecutionContext> local = ThreadLocalExecutionContext::getOrCreate();
  // Lets the loop run the tasks that are ready.
  void settle() { waitBounded(kj::evalLast([] {}), *local); }
};

TEST_F(TaskSetTest, FailedWorkIsLoggedUnderItsName) {
  LoggingTaskSet tasks;
  tasks.fireAndForget(failedWith(std::make_exception_ptr(std::runtime_error("w"))), "the upload");
  settle();
  const std::string text = log.text();
  EXPECT_NE(text.find("An exception occurred when executing the upload: Exception: std::exception occurred: w"),
            std::string::npos)
      << text;
}

struct Translation {
  std::exception_ptr thrown;
  std::string logged;
};

class FireAndForgetTranslation : public TaskSetTest, public ::testing::WithParamInterface<int> {};

TEST_P(FireAndForgetTranslation, TurnsEveryFailureIntoALoggedQXException) {
  const Translation cases[] = {
      {std::make_exception_ptr(QXException("qx text")), "Exception: qx text"},
      {std::make_exception_ptr(KJ_EXCEPTION(DISCONNECTED, "peer gone")),
       "Exception: Unexpected exception occurred: "},
      {std::make_exception_ptr(42), "Exception: Unexpected exception occurred."},
  };
  const Translation& c = cases[GetParam()];
  LoggingTaskSet tasks;
  tasks.fireAndForget(failedWith(c.thrown), "job");
  settle();
  EXPECT_TRUE(log.contains("An exception occurred when executing job: " + c.logged)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FireAndForgetTranslation, ::testing::Values(0, 1, 2), test::CaseName{"Kind"});

TEST_F(TaskSetTest, SuccessfulWorkWritesNothing) {
  LoggingTaskSet tasks;
  tasks.fireAndForget(succeeded(), "quiet");
  tasks.fireAndForget(kj::Promise<void>(kj::READY_NOW), "quiet");
  settle();
  EXPECT_FALSE(log.contains("quiet"));
}

TEST_F(TaskSetTest, FailedPlainPromiseIsLoggedWithItsDescription) {
  LoggingTaskSet tasks;
  tasks.fireAndForget(kj::Promise<void>(KJ_EXCEPTION(FAILED, "stream reset")));
  settle();
  EXPECT_TRUE(log.contains("An exception occurred when executing an unknown task: ")) << log.text();
  EXPECT_TRUE(log.contains("stream reset"));
}

TEST_F(TaskSetTest, RejectedHopefullyIsLoggedAndTheLoopGoesOn) {
  LoggingTaskSet tasks;
  tasks.fireAndForget(Hopefully<void>(KJ_EXCEPTION(DISCONNECTED, "connection lost")), "call");
  EXPECT_NO_THROW(settle());
  EXPECT_TRUE(log.contains("A task on the event loop failed: ")) << log.text();
  GarbageCollector collector;
  collector.add(KJ_EXCEPTION(FAILED, "release failed"));
  EXPECT_NO_THROW(settle());
  EXPECT_TRUE(log.contains("release failed"));
}

TEST_F(TaskSetTest, JoinOfNothingResolvesWithAValue) {
  EXPECT_EQ(waitBounded(joinPromises(kj::Array<Hopefully<void>>()), *local).state(), 0);
}

TEST_F(TaskSetTest, JoinKeepsTheFirstFailureAndLogsTheDroppedOnes) {
  auto inputs = kj::heapArrayBuilder<Hopefully<void>>(3);
  inputs.add(failedWith(std::make_exception_ptr(std::runtime_error("first"))));
  inputs.add(succeeded());
  inputs.add(failedWith(std::make_exception_ptr(std::runtime_error("second"))));
  auto result = waitBounded(joinPromises(inputs.finish()), *local);
  try {
    result.unwrap();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_TRUE(log.contains("Collapsing 2 ExceptionOr<void> into one. The dropped exceptions are:\nsecond"))
      << log.text();
}

TEST_F(TaskSetTest, JoinWithOneFailureWritesNoRecord) {
  auto inputs = kj::heapArrayBuilder<Hopefully<void>>(2);
  inputs.add(succeeded());
  inputs.add(failedWith(std::make_exception_ptr(std::runtime_error("only"))));
  EXPECT_EQ(waitBounded(joinPromises(inputs.finish()), *local).state(), 1);
  EXPECT_FALSE(log.contains("Collapsing"));
}

TEST_F(TaskSetTest, JoinOfValuesKeepsInputOrder) {
  auto inputs = kj::heapArrayBuilder<Hopefully<int>>(3);
  for (int v : {3, 1, 2}) inputs.add(readyHopefully(ExceptionOr<int>::fromValue(v)));
  auto values = waitBounded(joinPromises(inputs.finish()), *local).unwrap();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[2], 2);
}

TEST_F(TaskSetTest, JoinIsRejectedByARejectedInputOrAForeignFailure) {
  auto rejected = kj::heapArrayBuilder<Hopefully<void>>(2);
  rejected.add(succeeded());
  rejected.add(Hopefully<void>(KJ_EXCEPTION(DISCONNECTED, "gone")));
  EXPECT_THROW(waitBounded(joinPromises(rejected.finish()), *local), kj::Exception);

  auto foreign = kj::heapArrayBuilder<Hopefully<void>>(2);
  foreign.add(failedWith(std::make_exception_ptr(std::runtime_error("a"))));
  foreign.add(failedWith(std::make_exception_ptr(7)));
  EXPECT_ANY_THROW(waitBounded(joinPromises(foreign.finish()), *local));
}

TEST_F(TaskSetTest, IfOkPassesFailuresAndCapturesThrows) {
  auto doubled = readyHopefully(ExceptionOr<int>::fromValue(4)).then(ifOk([](int v) { return v * 2; }));
  EXPECT_EQ(waitBounded(kj::mv(doubled), *local).unwrap(), 8);
  auto skipped = readyHopefully(ExceptionOr<int>::fromException(std::make_exception_ptr(std::runtime_error("x"))))
                     .then(ifOk([](int) -> int { ADD_FAILURE(); return 0; }));
  EXPECT_EQ(waitBounded(kj::mv(skipped), *local).state(), 1);
  auto thrown = readyHopefully(ExceptionOr<void>()).then(ifOk([]() -> int { throw std::logic_error("y"); }));
  EXPECT_THROW(waitBounded(kj::mv(thrown), *local).unwrap(), std::logic_error);
  auto chained = readyHopefully(ExceptionOr<int>::fromValue(1)).then(ifOk([](int v) {
    return readyHopefully(ExceptionOr<int>::fromValue(v + 1));
  }));
  EXPECT_EQ(waitBounded(kj::mv(chained), *local).unwrap(), 2);
  EXPECT_EQ(waitBounded(ignoreResult(readyHopefully(ExceptionOr<int>::fromValue(1))), *local).state(), 0);
}

TEST_F(TaskSetTest, MapReduceJoinsThenReduces) {
  std::vector<int> kernels{1, 2, 3};
  auto total = mapReduce(
      kernels, [](int k) { return readyHopefully(ExceptionOr<int>::fromValue(k * 10)); },
      [](kj::Array<int>&& values) {
        int sum = 0;
        for (int v : values) sum += v;
        return sum;
      });
  EXPECT_EQ(waitBounded(kj::mv(total), *local).unwrap(), 60);
  auto failed = mapReduce(
      kernels,
      [](int k) {
        return k == 2 ? readyHopefully(ExceptionOr<int>::fromException(std::make_exception_ptr(std::runtime_error("k2"))))
                      : readyHopefully(ExceptionOr<int>::fromValue(k));
      },
      [](kj::Array<int>&&) -> int { ADD_FAILURE(); return 0; });
  EXPECT_THROW(waitBounded(kj::mv(failed), *local).unwrap(), std::runtime_error);
}

}  // namespace
}  // namespace qorvex::kj_asio
