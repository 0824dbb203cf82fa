// Subscriptions and streamed data, with the device clock moved by the test.
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "qorvex/result_codes.h"
#include "server_fixture.hpp"
#include "simserver/instrument.hpp"
#include "simserver/server_model.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver::test {
namespace {

struct Demod {
  std::uint64_t ts;
  double x, y, frequency;
};

// Reads demodulator samples of `path` until `count` have arrived.
std::vector<Demod> readDemod(RawClient& c, const std::string& path, std::size_t count) {
  std::vector<Demod> out;
  while (out.size() < count) {
    auto f = c.readFrame();
    if (!f) break;
    if (f->type != 15 || f->reference != 0 || f->valueType() != 3 || f->path() != path) continue;
    for (std::uint32_t i = 0; i < f->count(); ++i) {
      std::size_t at = f->valuesAt() + 64 * i;
      out.push_back({f->u64(at), f->f64(at + 8), f->f64(at + 16), f->f64(at + 24)});
    }
  }
  return out;
}

void setDouble(RawClient& c, std::uint16_t ref, const std::string& path, double v) {
  c.send(8, ref, Body().str(path).f64(v));
  c.expect(10, ref);
  c.expect(15, ref);
}

TEST_F(ServerTest, DemodSamplesAreConsecutiveAndSettled) {
  auto c = connect();
  const std::string path = "/dev3456/demods/0/sample";
  c->send(11, 1, Body().str(path));
  c->expect(12, 1);
  server->advance(1.0);
  auto samples = readDemod(*c, path, 1670);
  ASSERT_GE(samples.size(), 1670u);
  const std::uint64_t period = 35840;  // 60 MHz / 1674.107 Sa/s
  for (std::size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(samples[i].ts - samples[i - 1].ts, period) << i;
  // Drive 0.5 V at the resonance: the response is real, 0.5 / sqrt 2.
  EXPECT_NEAR(samples.back().x, 0.5 / std::numbers::sqrt2, 1e-12);
  EXPECT_NEAR(samples.back().y, 0, 1e-12);
  EXPECT_DOUBLE_EQ(samples.back().frequency, 100e3);
}

TEST_F(ServerTest, SetsTakeEffectForEveryLaterSample) {
  auto c = connect();
  const std::string path = "/dev3456/demods/0/sample";
  c->send(11, 1, Body().str(path));
  c->expect(12, 1);
  server->advance(0.1);
  auto before = readDemod(*c, path, 150);
  ASSERT_FALSE(before.empty());
  setDouble(*c, 2, "/dev3456/oscs/0/freq", 110e3);
  server->advance(1.0);
  auto after = readDemod(*c, path, 1600);
  ASSERT_GE(after.size(), 1600u);
  EXPECT_EQ(after.front().ts - before.back().ts, 35840u);  // nothing lost across the set
  for (const auto& s : after) ASSERT_DOUBLE_EQ(s.frequency, 110e3);
  std::complex<double> settled = 0.5 / std::numbers::sqrt2 * Instrument::resonator(110e3);
  EXPECT_NEAR(after.back().x, settled.real(), 1e-9);
  EXPECT_NEAR(after.back().y, settled.imag(), 1e-9);
  // The low-pass filter moves towards the new value, not in one step.
  EXPECT_GT(std::abs(after.front().x - settled.real()), 1e-3);
}

TEST_F(ServerTest, RateChangeChangesTheTimestampSpacing) {
  auto c = connect();
  const std::string path = "/dev3456/demods/0/sample";
  c->send(11, 1, Body().str(path));
  c->expect(12, 1);
  server->advance(0.05);
  auto before = readDemod(*c, path, 80);
  c->send(20, 2, Body().str("/dev3456/demods/0/rate").f64(6000));
  c->expect(10, 2);
  auto applied = c->expect(15, 2);
  EXPECT_DOUBLE_EQ(applied.f64(applied.valuesAt()), 6000);
  server->advance(0.05);
  auto after = readDemod(*c, path, 290);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[1].ts - after[0].ts, 10000u);
}

TEST_F(ServerTest, StreamFaultsMakeGapsBackwardStepsAndNaN) {
  auto c = connect();
  const std::string path = "/dev3456/demods/0/sample";
  c->send(11, 1, Body().str(path));
  c->expect(12, 1);
  server->advance(0.01);
  auto first = readDemod(*c, path, 16);
  ASSERT_FALSE(first.empty());
  server->withModel([&](ServerModel& m) {
    auto* inst = m.instrumentFor(path);
    inst->skipSamples(path, 5);
    inst->nanSamples(path, 1);
  });
  server->advance(0.01);
  auto gap = readDemod(*c, path, 10);
  ASSERT_FALSE(gap.empty());
  EXPECT_EQ(gap[0].ts - first.back().ts, 6 * 35840u);
  EXPECT_TRUE(std::isnan(gap[0].x));
  EXPECT_FALSE(std::isnan(gap[1].x));
  server->withModel([&](ServerModel& m) { m.instrumentFor(path)->stepBack(path, 100000); });
  server->advance(0.01);
  auto back = readDemod(*c, path, 5);
  ASSERT_FALSE(back.empty());
  EXPECT_LT(back[0].ts, gap.back().ts);
}

TEST_F(ServerTest, EachClientHasItsOwnSubscriptions) {
  auto a = connect();
  auto b = connect();
  a->send(11, 1, Body().str("/dev2345/demods/0/sample"));
  a->expect(12, 1);
  b->send(11, 1, Body().str("/dev2345/auxins/0/sample"));
  b->expect(12, 1);
  server->advance(0.02);
  auto fa = a->readFrame();
  auto fb = b->readFrame();
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(fa->path(), "/dev2345/demods/0/sample");
  EXPECT_EQ(fb->path(), "/dev2345/auxins/0/sample");
  EXPECT_EQ(fb->valueType(), 5);
  EXPECT_EQ(fb->body.size(), fb->valuesAt() + 24 * fb->count());
  // a unsubscribes: the leaves it had, then nothing more.
  a->send(2, 2, Body().str("/dev2345").u32(39));
  auto listed = a->expect(3, 2);
  EXPECT_EQ(std::string(listed.body.begin(), listed.body.end() - 1), "/dev2345/demods/0/sample");
  a->send(13, 3, Body().str("/dev2345/demods/0/sample"));
  a->expect(14, 3);
  server->advance(0.02);
  a->send(26, 4);
  EXPECT_EQ(a->readReply()->type, 27);
  b->send(26, 4);
  b->expect(27, 4);
}

TEST_F(ServerTest, SubscribingToNothingIsAnError) {
  auto c = connect();
  c->send(11, 1, Body().str("/dev2345/nothing/*"));
  EXPECT_EQ(c->expect(16, 1).errorCode(), QX_WARNING_NOTFOUND);
}

TEST_F(ServerTest, AsyncSubscribeIsSilentAndJournaledWithItsTag) {
  auto c = connect();
  c->send(28, 0, Body().str("/dev2345/dios/0/input").u32(77));
  server->journal().waitForType(28, std::chrono::milliseconds(5000));
  server->advance(0.01);
  auto f = c->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 15);
  EXPECT_EQ(f->valueType(), 6);
  EXPECT_EQ(journaled(28).at(0).flags, 77u);
  c->send(29, 0, Body().str("/dev2345/dios/0/input").u32(78));
  c->send(26, 5);
  c->expect(27, 5);
}

TEST_F(ServerTest, SubscribedSettingsReportChangesOfOtherClients) {
  auto watcher = connect();
  auto setter = connect();
  watcher->send(11, 1, Body().str("/dev2345/system/sim/double"));
  watcher->expect(12, 1);
  setDouble(*setter, 1, "/dev2345/system/sim/double", 12.5);
  auto f = watcher->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->reference, 0);
  EXPECT_EQ(f->valueType(), 32);
  EXPECT_DOUBLE_EQ(f->f64(f->valuesAt() + 8), 12.5);
}

TEST_F(ServerTest, GetAsPollDataSendsStatusThenUnsolicitedValue) {
  auto c = connect();
  c->send(5, 4, Body().str("/dev2345/demods/0/timeconstant"));
  EXPECT_EQ(c->expect(6, 4).u32(0), 1u);
  auto v = c->readFrame();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, 15);
  EXPECT_EQ(v->reference, 0);
  EXPECT_DOUBLE_EQ(v->f64(v->valuesAt() + 8), 0.01);
}

TEST_F(ServerTest, AsyncGetAsPollDataAnswersWithValueAndReplyRecord) {
  auto c = connect();
  c->send(30, 0, Body().str("/dev2345/oscs/0/freq").u32(5));
  c->send(30, 0, Body().str("/dev2345/nothing").u32(6));
  auto value = c->readFrame();
  auto reply = c->readFrame();
  auto missing = c->readFrame();
  ASSERT_TRUE(value && reply && missing);
  EXPECT_EQ(value->valueType(), 32);
  EXPECT_EQ(reply->valueType(), 50);
  EXPECT_EQ(reply->path(), "/dev2345/oscs/0/freq");
  std::size_t at = reply->valuesAt();
  EXPECT_EQ(reply->u16(at + 16), 6);   // command: get as poll data
  EXPECT_EQ(reply->u16(at + 18), 0);   // success
  EXPECT_EQ(reply->u32(at + 20), 5u);  // tag
  EXPECT_EQ(missing->valueType(), 50);
  EXPECT_EQ(missing->u16(missing->valuesAt() + 18), QX_WARNING_NOTFOUND);
  EXPECT_EQ(missing->u32(missing->valuesAt() + 20), 6u);
}

TEST_F(ServerTest, SingleSampleGets) {
  auto c = connect();
  struct Case { const char* path; std::uint16_t type; std::size_t size; };
  for (Case k : {Case{"/dev2345/demods/0/sample", 3, 64}, Case{"/dev2345/auxins/0/sample", 5, 24}, Case{"/dev2345/dios/0/input", 6, 16},
                 Case{"/dev2345/cnts/0/sample", 46, 16}, Case{"/dev3456/imps/0/sample", 68, 80}}) {
    c->send(4, 1, Body().str(k.path));
    c->expect(6, 1);
    auto v = c->expect(15, 1);
    EXPECT_EQ(v.valueType(), k.type) << k.path;
    EXPECT_EQ(v.body.size() - v.valuesAt(), k.size) << k.path;
  }
}

TEST_F(ServerTest, CountersAndImpedanceStreamWhenEnabled) {
  auto c = connect();
  c->send(7, 1, Body().str("/dev2345/cnts/0/enable").i64(1));
  c->expect(10, 1), c->expect(15, 1);
  c->send(7, 2, Body().str("/dev3456/imps/0/enable").i64(1));
  c->expect(10, 2), c->expect(15, 2);
  c->send(11, 3, Body().str("/dev2345/cnts/0/sample"));
  c->expect(12, 3);
  c->send(11, 4, Body().str("/dev3456/imps/0/sample"));
  c->expect(12, 4);
  server->advance(0.1);
  std::set<std::uint16_t> types;
  for (int i = 0; i < 2; ++i) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    types.insert(f->valueType());
  }
  EXPECT_EQ(types, (std::set<std::uint16_t>{46, 68}));
}

TEST_F(ServerTest, WaveformGeneratorSweepUnitAppliesValuesAndTriggersOnce) {
  auto c = connect();
  const std::string path = "/dev3456/demods/0/sample";
  c->send(11, 1, Body().str(path));
  c->expect(12, 1);
  const std::string unit = "/dev3456/raw/awgs/0/sweeps/0/";
  c->send(9, 2, Body().str(unit + "node").arr("/dev3456/oscs/0/freq"));
  c->expect(10, 2);
  c->expect(15, 2);
  setDouble(*c, 3, unit + "value", 95e3);  // not running yet: nothing applied
  c->send(7, 4, Body().str(unit + "mode").i64(1));
  c->expect(10, 4);
  c->expect(15, 4);
  c->send(7, 5, Body().str(unit + "enable").i64(1));
  c->expect(10, 5);
  c->expect(15, 5);
  struct Sample {
    std::uint64_t ts;
    double frequency;
    std::uint32_t trigger;
  };
  std::vector<Sample> samples;
  auto read = [&](std::size_t count) {
    while (samples.size() < count) {
      auto f = c->readFrame();
      if (!f) return;
      if (f->type != 15 || f->reference != 0 || f->valueType() != 3 || f->path() != path) continue;
      for (std::uint32_t i = 0; i < f->count(); ++i) {
        const std::size_t at = f->valuesAt() + 64 * i;
        samples.push_back({f->u64(at), f->f64(at + 24), f->u32(at + 44)});
      }
    }
  };
  server->advance(0.05);
  read(80);
  setDouble(*c, 6, unit + "value", 90e3);
  server->advance(0.05);
  read(160);
  ASSERT_GE(samples.size(), 160u);
  std::size_t edge = samples.size();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].trigger & 1024) {
      EXPECT_EQ(edge, samples.size()) << "second trigger at " << i;
      edge = i;
    }
  }
  ASSERT_LT(edge, samples.size());
  ASSERT_GT(edge, 0u);
  // The trigger marks the first sample at the applied value.
  EXPECT_DOUBLE_EQ(samples[edge - 1].frequency, 100e3);
  for (std::size_t i = edge; i < samples.size(); ++i) EXPECT_DOUBLE_EQ(samples[i].frequency, 90e3) << i;
}

// A running clock often stops right on a sample's timestamp: the value applied
// then is announced by the very next sample, one period later.
TEST_F(ServerTest, WaveformGeneratorValueAppliedOnASampleTimestampTriggersTheNextSample) {
  auto c = connect();
  const std::string path = "/dev2345/demods/0/sample";
  const std::string unit = "/dev2345/raw/awgs/0/sweeps/0/";
  setDouble(*c, 1, "/dev2345/demods/0/rate", 2000);  // 900000 ticks
  c->send(9, 2, Body().str(unit + "node").arr("/dev2345/oscs/0/freq"));
  c->expect(10, 2);
  c->expect(15, 2);
  std::uint16_t ref = 3;
  for (auto [leaf, value] : {std::pair<const char*, std::int64_t>{"mode", 1}, {"enable", 1}}) {
    c->send(7, ref, Body().str(unit + leaf).i64(value));
    c->expect(10, ref);
    c->expect(15, ref);
    ++ref;
  }
  c->send(11, ref, Body().str(path));
  c->expect(12, ref++);
  server->advance(0.5);  // the last sample lies exactly at the device time
  setDouble(*c, ref++, unit + "value", 95e3);
  server->advance(0.01);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> samples;
  while (samples.empty() || samples.back().first < 909000000u) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    if (f->type != 15 || f->reference != 0 || f->path() != path) continue;
    for (std::uint32_t i = 0; i < f->count(); ++i) samples.emplace_back(f->u64(f->valuesAt() + 64 * i), f->u32(f->valuesAt() + 64 * i + 44));
  }
  std::vector<std::uint64_t> triggered;
  for (auto [ts, trigger] : samples) {
    if (trigger & 1024) triggered.push_back(ts);
  }
  EXPECT_EQ(triggered, std::vector<std::uint64_t>{900900000u});
}

TEST_F(ServerTest, WaveformGeneratorProgramAnnouncesEachStepWithItsIndex) {
  auto c = connect();
  const std::string path = "/dev3456/demods/0/sample";
  c->send(11, 1, Body().str(path));
  c->expect(12, 1);
  const std::string unit = "/dev3456/raw/awgs/0/sweeps/0/";
  std::uint16_t ref = 2;
  for (auto [leaf, value] : {std::pair<const char*, std::int64_t>{"mode", 0}, {"count", 3}, {"enable", 1}}) {
    c->send(7, ref, Body().str(unit + leaf).i64(value));
    c->expect(10, ref);
    c->expect(15, ref);
    ++ref;
  }
  server->withModel([](ServerModel& m) { m.instrumentFor("/dev3456")->dropAwgProgramTrigger(1); });
  server->advance(2.2);
  std::vector<std::uint32_t> words;
  while (words.size() < 3600) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    if (f->type != 15 || f->reference != 0 || f->valueType() != 3 || f->path() != path) continue;
    for (std::uint32_t i = 0; i < f->count(); ++i) words.push_back(f->u32(f->valuesAt() + 64 * i + 44));
  }
  // Steps 0 and 2 (1 is dropped), each held for three samples; nothing after the last step.
  std::vector<std::uint32_t> high;
  for (std::uint32_t w : words) {
    if (w != 0) high.push_back(w);
  }
  const std::uint32_t bits = 0xFu << 10;
  EXPECT_EQ(high, (std::vector<std::uint32_t>{bits, bits, bits, bits | 2u << 18, bits | 2u << 18, bits | 2u << 18}));
}

struct TriggerStream {
  const char* path;
  const char* enable;
  std::uint16_t valueType;
  std::size_t recordSize;
  std::size_t triggerOffset;
};
void PrintTo(const TriggerStream& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class TriggerStreamTest : public ServerTest, public ::testing::WithParamInterface<TriggerStream> {};

// The program's steps reach counter and impedance samples as well, so that a
// sweep can be timed by a stream without demodulator samples.
TEST_P(TriggerStreamTest, ProgramStepsAreAnnouncedInTheStream) {
  const TriggerStream& t = GetParam();
  auto c = connect();
  const std::string device = std::string(t.path).substr(0, 8);
  std::uint16_t ref = 1;
  auto setInt = [&](const std::string& p, std::int64_t v) {
    c->send(7, ref, Body().str(p).i64(v));
    c->expect(10, ref);
    c->expect(15, ref);
    ++ref;
  };
  setInt(t.enable, 1);
  c->send(11, ref, Body().str(t.path));
  c->expect(12, ref++);
  for (auto [leaf, value] : {std::pair<const char*, std::int64_t>{"mode", 0}, {"count", 2}, {"enable", 1}})
    setInt(device + "/raw/awgs/0/sweeps/0/" + leaf, value);
  server->advance(1.6);
  std::vector<std::uint32_t> words;
  while (words.size() < 160) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    if (f->type != 15 || f->reference != 0 || f->path() != t.path) continue;
    ASSERT_EQ(f->valueType(), t.valueType);
    for (std::uint32_t i = 0; i < f->count(); ++i) words.push_back(f->u32(f->valuesAt() + t.recordSize * i + t.triggerOffset));
  }
  std::vector<std::uint32_t> high;
  for (std::uint32_t w : words) {
    if (w != 0) high.push_back(w);
  }
  const std::uint32_t bits = 0xFu << 10;
  EXPECT_EQ(high, (std::vector<std::uint32_t>{bits, bits, bits, bits | 1u << 18, bits | 1u << 18, bits | 1u << 18}));
}

INSTANTIATE_TEST_SUITE_P(Streams, TriggerStreamTest,
                         ::testing::Values(TriggerStream{"/dev2345/cnts/0/sample", "/dev2345/cnts/0/enable", 46, 16, 12},
                                           TriggerStream{"/dev3456/imps/0/sample", "/dev3456/imps/0/enable", 68, 80, 44}),
                         qorvex::test::CaseName());

}  // namespace
}  // namespace qorvex::simserver::test
