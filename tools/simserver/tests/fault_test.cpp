// Fault switches: what a test can make the server do to its replies.
#include <chrono>

#include "qorvex/result_codes.h"
#include "server_fixture.hpp"

namespace qorvex::simserver::test {
namespace {

using namespace std::chrono_literals;

FaultRule rule(std::uint16_t requestType, FaultAction action) {
  FaultRule r;
  r.requestType = requestType;
  r.action = action;
  return r;
}

FaultRule withPath(FaultRule r, const std::string& path) { r.path = path; return r; }
FaultRule withDelay(FaultRule r, std::chrono::milliseconds d) { r.delay = d; return r; }
FaultRule withBytes(FaultRule r, std::size_t b) { r.bytes = b; return r; }
FaultRule withError(FaultRule r, std::uint16_t code, const std::string& text = "", int times = 1) {
  r.errorCode = code, r.errorText = text, r.times = times;
  return r;
}

TEST_F(ServerTest, DelayedReplyComesLaterAndKeepsOrder) {
  auto c = connect();
  server->faults().add(withDelay(withPath(rule(4, FaultAction::delay), "/qx/clockbase"), 300ms));
  auto start = std::chrono::steady_clock::now();
  c->send(4, 1, Body().str("/qx/clockbase"));
  c->send(17, 2);
  EXPECT_FALSE(c->readFrame(100ms));  // nothing yet, not even the later reply
  c->expect(6, 1);
  c->expect(15, 1);
  c->expect(18, 2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST_F(ServerTest, DroppedReplyNeverComes) {
  auto c = connect();
  server->faults().add(rule(17, FaultAction::drop));
  c->send(17, 1);
  c->send(17, 2);
  c->expect(18, 2);
}

TEST_F(ServerTest, ErrorFaultReplacesTheReply) {
  auto c = connect();
  server->faults().add(withError(rule(8, FaultAction::error), QX_ERROR_DEVICE_BUSY, "busy"));
  c->send(8, 6, Body().str("/dev2345/system/sim/double").f64(1));
  auto e = c->expect(16, 6);
  EXPECT_EQ(e.errorCode(), QX_ERROR_DEVICE_BUSY);
  EXPECT_EQ(e.errorText(), "busy");
  c->send(8, 7, Body().str("/dev2345/system/sim/double").f64(1));  // only once
  c->expect(10, 7);
}

TEST_F(ServerTest, SplitRepliesArriveInPieces) {
  auto c = connect();
  server->faults().add(withBytes(rule(4, FaultAction::split), 3));
  std::size_t before = c->receives();
  c->send(4, 1, Body().str("/qx/clockbase"));
  c->expect(6, 1);
  auto v = c->expect(15, 1);
  EXPECT_DOUBLE_EQ(v.f64(v.valuesAt() + 8), 210e6);
  EXPECT_GT(c->receives() - before, 2u);
}

TEST_F(ServerTest, OutputChunkingSplitsEverything) {
  auto c = connect();
  server->setOutputChunking(1);
  c->send(4, 1, Body().str("/dev2345/features/devtype"));
  c->expect(6, 1);
  auto v = c->expect(15, 1);
  EXPECT_EQ(v.path(), "/dev2345/features/devtype");
}

TEST_F(ServerTest, TruncatedReplyThenClose) {
  auto c = connect();
  server->faults().add(withBytes(rule(4, FaultAction::truncate), 20));
  c->send(4, 1, Body().str("/qx/clockbase"));
  auto status = c->readFrame();  // 16 bytes: the whole status frame
  ASSERT_TRUE(status);
  EXPECT_EQ(status->type, 6);
  EXPECT_FALSE(c->readFrame(1000ms));  // 4 bytes of the next header, then the end
}

TEST_F(ServerTest, CorruptRepliesCarryImpossibleFields) {
  auto c = connect();
  server->faults().add(rule(4, FaultAction::corrupt));
  c->send(4, 1, Body().str("/qx/clockbase"));
  auto status = c->expect(6, 1);
  EXPECT_EQ(status.body.size(), 2u);  // status word cut short
  auto v = c->expect(15, 1);
  EXPECT_EQ(v.u16(6), 0xFFFF);  // path length past the body
  EXPECT_GT(0xFFFFu + 8, v.body.size());
}

TEST_F(ServerTest, CloseAndResetEndOnlyThatConnection) {
  for (FaultAction action : {FaultAction::close, FaultAction::reset}) {
    auto victim = connect();
    auto other = connect();
    server->faults().add(rule(26, action));
    victim->send(26, 1);
    EXPECT_TRUE(victim->closedByPeer());
    other->send(26, 2);
    other->expect(27, 2);
  }
}

TEST_F(ServerTest, FaultsMatchOnPath) {
  auto c = connect();
  server->faults().add(withError(withPath(rule(4, FaultAction::error), "/DEV2345/oscs/0/freq"), QX_ERROR_TIMEOUT, "", -1));
  for (std::uint16_t r = 1; r <= 3; ++r) {
    c->send(4, r, Body().str("/dev2345/oscs/0/freq"));
    EXPECT_EQ(c->expect(16, r).errorCode(), QX_ERROR_TIMEOUT);
  }
  c->send(4, 4, Body().str("/dev2345/oscs/1/freq"));
  c->expect(6, 4);
}

}  // namespace
}  // namespace qorvex::simserver::test
