// Scope shots as value-type-35 messages: headers that a client can assemble.
#include "server_fixture.hpp"

namespace qorvex::simserver::test {
namespace {

struct ScopeFrame {
  std::uint32_t sequence, rate, totalFrames, frameNumber, control, length, preTrigger, dwords;
  std::uint64_t triggerTs, lastTs;
  Bytes samples;
};

struct ScopeMessage {
  std::uint16_t encoding;
  double clockbase;
  std::uint16_t frameSize;
  std::vector<ScopeFrame> frames;
};

ScopeMessage parse(const RxFrame& f) {
  ScopeMessage m{};
  std::size_t at = f.valuesAt();
  m.encoding = f.u16(at);
  m.clockbase = f.f64(at + 2);
  m.frameSize = f.u16(at + 10);
  at += 12;
  for (std::uint32_t i = 0; i < f.count(); ++i, at += m.frameSize) {
    ScopeFrame s{};
    std::uint32_t w0 = f.u32(at), w1 = f.u32(at + 4), w2 = f.u32(at + 8);
    s.sequence = w0 & 0xFFFFFF, s.rate = w0 >> 24;
    s.totalFrames = w1 & 0xFFFFFF, s.frameNumber = w2 & 0xFFFFFF;
    s.control = (w1 >> 24) | ((w2 >> 24) << 8);
    s.triggerTs = f.u32(at + 16) | static_cast<std::uint64_t>(f.u32(at + 40)) << 32;
    s.length = f.u32(at + 20);
    s.preTrigger = f.u32(at + 32);
    s.dwords = f.u32(at + 36);
    s.lastTs = f.u64(at + 44);
    s.samples.assign(f.body.begin() + static_cast<long>(at + 52), f.body.begin() + static_cast<long>(at + m.frameSize));
    m.frames.push_back(std::move(s));
  }
  EXPECT_EQ(at, f.body.size());
  return m;
}

void setInt(RawClient& c, std::uint16_t ref, const std::string& path, std::int64_t v) {
  c.send(7, ref, Body().str(path).i64(v));
  c.expect(10, ref);
  c.expect(15, ref);
}

struct ScopeCase {
  std::int64_t channels;  // 1, 2 or 3 (both)
  std::int64_t length;
  std::int64_t rate;
  std::uint32_t framesPerMessage;
};

class ScopeTest : public ServerTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeTest, ShotsFitTheTriggerWindow) {
  const ScopeCase& k = GetParam();
  ServerOptions o;
  o.model.tuning.scopeFramesPerMessage = k.framesPerMessage;
  startServer(o);
  auto c = connect();
  setInt(*c, 1, "/dev2345/scopes/0/channel", k.channels);
  setInt(*c, 2, "/dev2345/scopes/0/length", k.length);
  setInt(*c, 3, "/dev2345/scopes/0/time", k.rate);
  setInt(*c, 4, "/dev2345/scopes/0/enable", 1);
  c->send(11, 5, Body().str("/dev2345/scopes/0/wave"));
  c->expect(12, 5);
  server->advance(0.05);

  std::vector<ScopeFrame> frames;
  std::uint32_t total = 0;
  do {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->valueType(), 35);
    if (k.framesPerMessage) {
      EXPECT_LE(f->count(), k.framesPerMessage);
    }
    auto m = parse(*f);
    EXPECT_EQ(m.encoding, 2);
    EXPECT_DOUBLE_EQ(m.clockbase, 1.8e9);
    for (auto& s : m.frames) {
      EXPECT_EQ(m.frameSize, 52 + 4 * s.dwords);
      frames.push_back(s);
    }
    total = frames.front().totalFrames;
  } while (frames.size() < total);

  unsigned channelCount = k.channels == 3 ? 2 : 1;
  const ScopeFrame& h = frames.front();
  EXPECT_GE(total, 2u);
  for (std::uint32_t i = 0; i < total; ++i) {
    EXPECT_EQ(frames[i].frameNumber, i);
    EXPECT_EQ(frames[i].sequence, h.sequence);
    EXPECT_EQ(frames[i].lastTs, h.lastTs);
    EXPECT_EQ(frames[i].control & 3, static_cast<std::uint32_t>(k.channels));
  }
  EXPECT_EQ(h.length, static_cast<std::uint32_t>(k.length));
  EXPECT_EQ(h.rate, static_cast<std::uint32_t>(k.rate));
  // What a client derives: samples from trigger to the last sample (T), and
  // samples per channel carried (A). The window must be covered, no zeros.
  std::uint64_t half = h.rate ? std::uint64_t{1} << (h.rate - 1) : 0;
  std::uint64_t T = ((h.lastTs - h.triggerTs + half) >> h.rate) + 1;
  std::uint64_t A = static_cast<std::uint64_t>(h.dwords) * 2 * total / channelCount;
  EXPECT_GE(A, static_cast<std::uint64_t>(k.length));
  EXPECT_GE(A, T + h.preTrigger);
  EXPECT_EQ(T + h.preTrigger, static_cast<std::uint64_t>(k.length));
}

INSTANTIATE_TEST_SUITE_P(Shots, ScopeTest,
                         ::testing::Values(ScopeCase{1, 4096, 0, 0}, ScopeCase{3, 1000, 2, 0}, ScopeCase{2, 5000, 1, 1},
                                           ScopeCase{3, 16, 0, 1}));

TEST_F(ServerTest, ScopeShotsFollowEachOtherWithRisingSequence) {
  auto c = connect();
  setInt(*c, 1, "/dev2345/scopes/0/enable", 1);
  c->send(11, 2, Body().str("/dev2345/scopes/0/wave"));
  c->expect(12, 2);
  server->advance(0.05);  // hold-off 10 ms: several shots
  std::vector<std::uint32_t> sequences;
  std::uint64_t lastTs = 0;
  for (int i = 0; i < 3; ++i) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    auto m = parse(*f);
    sequences.push_back(m.frames.front().sequence);
    EXPECT_GT(m.frames.front().lastTs, lastTs);
    lastTs = m.frames.front().lastTs;
  }
  EXPECT_EQ(sequences, (std::vector<std::uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qorvex::simserver::test
