// Scope shots as value-type-35 messages: headers that a client can assemble.
#include "server_fixture.hpp"
#include "simserver/scope_frames.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver::test {
namespace {

struct ScopeFrame {
  std::uint32_t sequence, rate, totalFrames, frameNumber, control, length, preTrigger, dwords;
  std::uint64_t triggerTs, lastTs;
  Bytes samples;
};

struct ScopeMessage {
  bool implied;
  std::uint16_t encoding;
  double clockbase;
  std::uint16_t frameSize;
  std::vector<ScopeFrame> frames;
};

ScopeMessage parse(const RxFrame& f) {
  ScopeMessage m{};
  std::size_t at = f.valuesAt();
  std::uint16_t v = f.u16(at);
  if (v < 8) {
    m.encoding = v;
    m.clockbase = f.f64(at + 2);
    m.frameSize = f.u16(at + 10);
    at += 12;
  } else {  // the frame size implies encoding and clock base
    m.implied = true;
    m.frameSize = v;
    m.encoding = (v - 52) % 64 == 0 ? 1 : v % 4 == 0 ? 2 : 0;
    m.clockbase = m.encoding == 1 ? 1.8e9 : 6e7;
    at += 2;
  }
  std::size_t header = m.encoding >= 5 ? 76 : 52;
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
    EXPECT_EQ(m.frameSize, header + 4 * s.dwords);
    s.samples.assign(f.body.begin() + static_cast<long>(at + header), f.body.begin() + static_cast<long>(at + m.frameSize));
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
  std::uint16_t encoding = 2;
  bool implied = false;
  bool singleFrame = false;
  const char* device = "dev2345";
};
void PrintTo(const ScopeCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class ScopeTest : public ServerTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeTest, ShotsFitTheTriggerWindow) {
  const ScopeCase& k = GetParam();
  ServerOptions o;
  o.model.tuning.scopeFramesPerMessage = k.framesPerMessage;
  o.model.tuning.scopeEncoding = k.encoding;
  o.model.tuning.scopeImpliedEncoding = k.implied;
  o.model.tuning.scopeSingleFrame = k.singleFrame;
  startServer(o);
  auto c = connect();
  const std::string root = std::string("/") + k.device + "/scopes/0/";
  setInt(*c, 1, root + "channel", k.channels);
  setInt(*c, 2, root + "length", k.length);
  setInt(*c, 3, root + "time", k.rate);
  setInt(*c, 4, root + "enable", 1);
  c->send(11, 5, Body().str(root + "wave"));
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
    EXPECT_EQ(m.encoding, k.encoding);
    EXPECT_EQ(m.implied, k.implied);
    EXPECT_DOUBLE_EQ(m.clockbase, std::string(k.device) == "dev2345" ? 1.8e9 : 6e7);
    for (auto& s : m.frames) frames.push_back(s);
    total = frames.front().totalFrames;
  } while (frames.size() < total);

  unsigned channelCount = k.channels == 3 ? 2 : 1;
  const ScopeFrame& h = frames.front();
  EXPECT_EQ(total == 1, k.singleFrame);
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
  std::uint64_t T = total > 1 ? ((h.lastTs - h.triggerTs + half) >> h.rate) + 1 : 0;
  std::uint32_t bits = k.encoding % 4 == 1 ? 12 : k.encoding % 4 == 2 ? 16 : 24;
  std::uint64_t A = static_cast<std::uint64_t>(h.dwords) * 32 / bits * total / channelCount;
  EXPECT_GE(A, static_cast<std::uint64_t>(k.length));
  EXPECT_GE(A, T + h.preTrigger);
  EXPECT_EQ(T + h.preTrigger, static_cast<std::uint64_t>(k.length));
}

INSTANTIATE_TEST_SUITE_P(Shots, ScopeTest,
                         ::testing::Values(ScopeCase{1, 4096, 0, 0}, ScopeCase{3, 1000, 2, 0}, ScopeCase{2, 5000, 1, 1},
                                           ScopeCase{3, 16, 0, 1}, ScopeCase{1, 2000, 0, 0, 1}, ScopeCase{3, 999, 3, 2, 3},
                                           ScopeCase{1, 4096, 0, 0, 5}, ScopeCase{3, 700, 0, 1, 7}, ScopeCase{1, 1500, 0, 0, 6},
                                           ScopeCase{1, 2048, 0, 0, 1, true}, ScopeCase{1, 2048, 0, 0, 2, true, false, "dev3456"},
                                           ScopeCase{1, 512, 0, 0, 2, false, true}, ScopeCase{3, 300, 1, 0, 1, false, true}),
                         qorvex::test::CaseName());

TEST(ScopeFramesTest, TwelveBitSamplesPackTwoInThreeBytes) {
  const ScopeEncodingInfo* e = findScopeEncoding(1);
  ScopeLayout layout = planScopeShot(8, 1, *e, true);
  EXPECT_EQ(layout.dwords, 3u);
  EXPECT_EQ(layout.samplesPerFrame, 8u);
  ScopeShot shot;
  shot.samples = {0x321, 0x654, 0, 0, 0, 0, 0, -1};
  auto bodies = encodeScopeMessages("/d", shot, layout, *e, 1.8e9, 0, false);
  ASSERT_EQ(bodies.size(), 1u);
  const auto& b = bodies[0];
  std::size_t data = 2 + 4 + 2 + 2 + 2 + 8 + 2 + 52;
  ASSERT_EQ(b.size(), data + 12);
  EXPECT_EQ(b[data], 0x21);
  EXPECT_EQ(b[data + 1], 0x43);
  EXPECT_EQ(b[data + 2], 0x65);
  EXPECT_EQ(b[data + 10], 0xF0);  // -1 as 12 bits: 0xFFF
  EXPECT_EQ(b[data + 11], 0xFF);
}

TEST(ScopeFramesTest, TwentyFourBitSamplesAreThreeBytesEach) {
  const ScopeEncodingInfo* e = findScopeEncoding(7);
  ScopeLayout layout = planScopeShot(4, 1, *e, true);
  ScopeShot shot;
  shot.samples = {0x123456, -2, 0, 0};
  auto b = encodeScopeMessages("/d", shot, layout, *e, 1.8e9, 0, false).at(0);
  std::size_t data = 2 + 4 + 2 + 2 + 2 + 8 + 2 + 76;
  EXPECT_EQ(b[data], 0x56);
  EXPECT_EQ(b[data + 1], 0x34);
  EXPECT_EQ(b[data + 2], 0x12);
  EXPECT_EQ(b[data + 3], 0xFE);
  EXPECT_EQ(b[data + 5], 0xFF);
}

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
