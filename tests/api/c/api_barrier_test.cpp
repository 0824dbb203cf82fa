// The exception barrier: each kind of failure becomes its code, its
// last-error text and (except client refusals) one error record in the log.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>

#include "api/c/api_barrier.hpp"
#include "api/c/connection_holder.hpp"
#include "api/c/live_handles.hpp"
#include "api/common/api_session.hpp"
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::capi {
namespace {

struct BarrierCase {
  std::string name;
  std::function<void()> raise;
  int code;
  std::string text;
  std::string logged;  // empty: nothing logged
};

void PrintTo(const BarrierCase& c, std::ostream* os) { *os << c.name; }

class BarrierMapping : public ::testing::TestWithParam<BarrierCase> {};

TEST_P(BarrierMapping, MapsToCodeTextAndLog) {
  const BarrierCase& c = GetParam();
  test::LogCapture log;
  std::string text;
  EXPECT_EQ(runApiCallGuarded(c.raise, &text), c.code);
  EXPECT_EQ(text, c.text);
  if (c.logged.empty()) {
    EXPECT_FALSE(log.contains("Caught")) << log.text();
  } else {
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BarrierMapping,
    ::testing::Values(
        BarrierCase{"ClientRefusal", [] { QX_THROW(ApiNotFoundException("/a/b")); }, 0x4003,
                    ApiNotFoundException("/a/b").message(), ""},
        BarrierCase{"ClientTimeout", [] { QX_THROW(ApiTimeoutException()); }, 0x800D,
                    ApiTimeoutException().message(), ""},
        BarrierCase{"QXException", [] { QX_THROW(QXException("broken", 0x8011)); }, 0x8011, "broken",
                    "Caught QXException:\n"},
        BarrierCase{"QXExceptionDefaultCode", [] { QX_THROW(QXTypeMismatchException("mismatch")); }, 0x8000,
                    "mismatch", "Caught QXException:\n"},
        BarrierCase{"BadAlloc", [] { throw std::bad_alloc(); }, 0x8002, std::bad_alloc().what(),
                    "Caught std::bad_alloc exception:\n"},
        BarrierCase{"StdException", [] { throw std::runtime_error("plain"); }, 0x8000, "plain",
                    "Caught std exception:\n"},
        BarrierCase{"Foreign", [] { throw 42; }, 0x8000, "Unknown error", "Caught unknown exception:\n"},
        BarrierCase{"Success", [] {}, 0, "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(ApiBarrier, DropsTheTextWithoutTarget) {
  EXPECT_EQ(runApiCallGuarded([] { QX_THROW(ApiTimeoutException()); }, nullptr), 0x800D);
}

// A handle of the library's own, destroyed at the end of the test.
class LiveHandle {
public:
  LiveHandle() { EXPECT_EQ(qxAPIInit(&handle), QX_SUCCESS); }
  ~LiveHandle() { qxAPIDestroy(handle); }
  LiveHandle(const LiveHandle&) = delete;
  LiveHandle& operator=(const LiveHandle&) = delete;
  ConnectionHolder& holder() { return *liveHolder(handle); }

  QXConnectionProxy* handle = nullptr;
};

TEST(ApiBarrier, InvalidHandleDoesNotRunTheCall) {
  bool ran = false;
  EXPECT_EQ(apiExceptionBarrier(nullptr, [&](ApiSession&) { ran = true; }, true), QX_ERROR_CONNECTION);
  // Memory that looks like a holder is no handle: only handed-out values are.
  ConnectionHolder holder;
  EXPECT_EQ(apiExceptionBarrier(reinterpret_cast<QXConnectionProxy*>(&holder), [&](ApiSession&) { ran = true; },
                                true),
            QX_ERROR_CONNECTION);
  QXConnectionProxy* destroyed = nullptr;
  ASSERT_EQ(qxAPIInit(&destroyed), QX_SUCCESS);
  ASSERT_EQ(qxAPIDestroy(destroyed), QX_SUCCESS);
  EXPECT_EQ(apiExceptionBarrier(destroyed, [&](ApiSession&) { ran = true; }, true), QX_ERROR_CONNECTION);
  EXPECT_EQ(apiExceptionBarrier(destroyed, [&](ApiSession&) { ran = true; }, true, true), QX_ERROR_CONNECTION);
  EXPECT_FALSE(ran);
}

TEST(ApiBarrier, KeepsTheLastErrorTextAndEmptiesItOnSuccess) {
  LiveHandle live;
  ConnectionHolder& holder = live.holder();
  auto* handle = live.handle;
  EXPECT_EQ(apiExceptionBarrier(handle, [](ApiSession&) { throw 7; }, true, true), 0x8000);
  EXPECT_EQ(holder.lastError(), "Unknown error");
  EXPECT_EQ(apiExceptionBarrier(handle, [](ApiSession&) { throw 7; }, false, true), 0x8000);
  EXPECT_EQ(apiExceptionBarrier(handle, [](ApiSession&) {}, true, true), 0);
  EXPECT_EQ(holder.lastError(), "");
}

// Successes on an empty text skip the write: the text still follows every call.
TEST(ApiBarrier, LastErrorFollowsEachCallThroughRunsOfSuccesses) {
  LiveHandle live;
  ConnectionHolder& holder = live.holder();
  auto* handle = live.handle;
  const auto ok = [](ApiSession&) {};
  const auto fail = [](ApiSession&) { throw std::runtime_error("broken"); };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(apiExceptionBarrier(handle, ok, true, true), 0);
    EXPECT_EQ(apiExceptionBarrier(handle, ok, true, true), 0);
    EXPECT_EQ(holder.lastError(), "");
    EXPECT_NE(apiExceptionBarrier(handle, fail, true, true), 0);
    EXPECT_EQ(holder.lastError(), "broken");
    EXPECT_NE(apiExceptionBarrier(handle, fail, true, true), 0);
    EXPECT_EQ(holder.lastError(), "broken");
    EXPECT_EQ(apiExceptionBarrier(handle, ok, true, true), 0);
    EXPECT_EQ(holder.lastError(), "");
  }
}

// Each thread reads the text of its own last call on the handle, whatever
// the other threads' calls gave meanwhile.
TEST(ApiBarrier, LastErrorIsTheCallingThreadsOwn) {
  LiveHandle live;
  auto* handle = live.handle;
  EXPECT_NE(apiExceptionBarrier(handle, [](ApiSession&) { throw std::runtime_error("main"); }, true, true), 0);
  std::string seenByOther;
  std::thread other([&] {
    seenByOther = live.holder().lastError();
    EXPECT_NE(apiExceptionBarrier(handle, [](ApiSession&) { throw std::runtime_error("other"); }, true, true), 0);
    EXPECT_EQ(live.holder().lastError(), "other");
  });
  other.join();
  EXPECT_EQ(seenByOther, "");
  EXPECT_EQ(live.holder().lastError(), "main");
  EXPECT_EQ(apiExceptionBarrier(handle, [](ApiSession&) {}, true, true), 0);
  EXPECT_EQ(live.holder().lastError(), "");
  // Two handles keep a thread's texts apart.
  LiveHandle second;
  EXPECT_NE(apiExceptionBarrier(second.handle, [](ApiSession&) { throw std::runtime_error("second"); }, true, true),
            0);
  EXPECT_EQ(live.holder().lastError(), "");
  EXPECT_EQ(second.holder().lastError(), "second");
}

TEST(ApiBarrier, RefusesCallsOnASessionThatNeverConnected) {
  LiveHandle live;
  ConnectionHolder& holder = live.holder();
  bool ran = false;
  EXPECT_EQ(apiExceptionBarrier(live.handle, [&](ApiSession&) { ran = true; }, true), QX_ERROR_CONNECTION);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(holder.lastError().empty());
  EXPECT_TRUE(holder.hasSession());
}

TEST(ConnectionHolderTexts, KeyedByDeviceAndName) {
  ConnectionHolder holder;
  auto [had, first] = holder.keepText("dev1", "serveraddress");
  EXPECT_FALSE(had);
  first = "10.0.0.1";
  const char* handedOut = first.c_str();
  auto [hadOther, other] = holder.keepText("dev2", "serveraddress");
  EXPECT_FALSE(hadOther);  // another device never receives the first one's text
  other = "10.0.0.2";
  auto [hadAgain, again] = holder.keepText("dev1", "serveraddress");
  EXPECT_TRUE(hadAgain);
  EXPECT_EQ(again.c_str(), handedOut);  // earlier addresses stay valid
  EXPECT_STREQ(handedOut, "10.0.0.1");
}

TEST(ConnectionHolderLastError, BufferMustHoldTextAndTerminator) {
  ConnectionHolder holder;
  holder.setLastError("abcd");
  char buffer[8] = "zzzzzzz";
  EXPECT_THROW(holder.getLastError(buffer, 4), ApiLengthException);
  EXPECT_STREQ(buffer, "zzzzzzz");
  EXPECT_THROW(holder.getLastError(buffer, 0), ApiLengthException);
  holder.getLastError(buffer, 5);
  EXPECT_STREQ(buffer, "abcd");
}

}  // namespace
}  // namespace qorvex::capi
