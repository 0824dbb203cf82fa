// Tags, tracking of asynchronous requests, reply matching and expiry.
#include "qxInterface/qxCore/session/request_tracking.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace qorvex {
namespace {

CoreAsyncReply reply(std::uint32_t tag, std::uint16_t command, std::uint32_t result) {
  auto r = CoreAsyncReply::makeDefault();
  r.tag = tag;
  r.command = command;
  r.resultcode = result;
  return r;
}

TEST(TagTest, ZeroIsNeverIssued) {
  std::uint32_t counter = 0;
  EXPECT_EQ(nextTag(counter), 1u);
  counter = 0xFFFFFFFF;
  EXPECT_EQ(nextTag(counter), 1u);
  EXPECT_EQ(nextTag(counter), 2u);
}

TEST(RequestTrackingTest, FindsErasesAndKeepsRequestOrder) {
  auto clock = makeTimeTracker();
  RequestTracking tracking;
  tracking.track(clock, 6, "/dev8/a", 5);
  tracking.track(clock, 6, "/dev8/b", 7);
  EXPECT_EQ(tracking.size(), 2u);
  EXPECT_EQ(tracking.find(7).path, "/dev8/b");
  EXPECT_EQ(tracking.find(9).tag, 0u);
  tracking.erase(9);  // a miss, cached
  tracking.track(clock, 6, "/dev8/c", 9);
  tracking.erase(9);  // the cached miss must not hide the new entry
  EXPECT_EQ(tracking.size(), 2u);
  EXPECT_EQ(tracking.find(9).tag, 0u);
  EXPECT_TRUE(tracking.lookup(5).has_value());
  tracking.stopTracking(5);
  EXPECT_FALSE(tracking.lookup(5).has_value());
  EXPECT_EQ(tracking.size(), 1u);
}

TEST(RequestTrackingTest, OverdueRequestsGoStreamsSilently) {
  test::LogCapture log(0);
  auto clock = makeTimeTracker();
  RequestTracking tracking(0);  // every deadline passes at once
  tracking.track(clock, 6, "/dev8/demods/0/sample", 1);
  tracking.track(clock, 6, "/dev8/sigouts/0/on", 2);
  clock->update();
  while (clock->update() <= tracking.find(2).deadline.deadline) {
  }
  tracking.dropExpired(*clock);
  EXPECT_TRUE(tracking.empty());
  EXPECT_FALSE(log.contains("tag=1 "));
  EXPECT_TRUE(log.contains(
      "ASYNC: no reply for tag=2 within timeout=60s, cmd=6, path=/dev8/sigouts/0/on - stop tracking"));
}

TEST(RequestTrackingTest, FreshRequestsStayAndAnEmptyTrackingOnlyReadsTheClock) {
  auto clock = makeTimeTracker();
  RequestTracking tracking;
  const std::int64_t before = clock->now();
  tracking.dropExpired(*clock);
  EXPECT_GE(clock->now(), before);
  tracking.track(clock, 6, "/dev8/sigouts/0/on", 3);
  tracking.dropExpired(*clock);
  EXPECT_EQ(tracking.size(), 1u);
}

TEST(RequestTrackingTest, MatchingGetReplies) {
  test::LogCapture log(0);
  auto clock = makeTimeTracker();
  RequestTracking tracking;
  std::set<std::string> pending{"/dev8/a", "/dev8/b"};
  tracking.track(clock, 6, "/dev8/a", 1);
  tracking.track(clock, 6, "/dev8/b", 2);

  tracking.matchGetReply(reply(0, 6, 0), pending, "/DEV8/X");
  EXPECT_TRUE(log.contains("Get: no request tracking with tag=0, cmd=6 on path '/DEV8/X'."));
  EXPECT_EQ(tracking.size(), 2u);

  tracking.matchGetReply(reply(1, 4, 0), pending, "/DEV8/A");
  EXPECT_TRUE(log.contains("Get: cmd=4 in reply with tag=1 does not match cmd=6 in the request with the same tag"));
  EXPECT_EQ(tracking.size(), 1u);
  EXPECT_EQ(pending.size(), 2u);

  tracking.matchGetReply(reply(2, 6, 0x4003), pending, "/DEV8/B");
  EXPECT_TRUE(log.contains("Get: got error=16387 reply for request with tag=2, cmd=6, path=/dev8/b"));
  EXPECT_TRUE(tracking.empty());
  EXPECT_EQ(pending, std::set<std::string>{"/dev8/a"});
}

}  // namespace
}  // namespace qorvex
