// Demodulator vectors of the Brisk family (value type 72): the transfer as
// the client assembles it, the extra header and the signal it carries.
#include <cmath>
#include <complex>
#include <numbers>

#include "server_fixture.hpp"
#include "simserver/instrument.hpp"
#include "simserver/server_model.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver::test {
namespace {

constexpr const char* kPath = "/dev4567/demods/0/sample";
constexpr std::uint64_t kTicksPerMaxRateSample = 3750;  // 6 GHz clock, 1.6 MSa/s maximum rate

// One completed transfer, read with the field offsets a client uses.
struct Vector {
  std::uint32_t headerWords = 0;
  std::uint32_t headerVersion = 0;
  std::uint32_t elementType = 0;
  std::uint64_t frameTimestamp = 0;
  std::uint64_t timestamp = 0;
  std::uint32_t dt = 0;
  double scaling = 0;
  double centerFrequency = 0;
  std::uint16_t oscillatorSource = 0;
  std::uint16_t signalSource = 0;
  std::vector<std::complex<double>> samples;  // scaled to volts

  std::uint64_t end() const { return timestamp + samples.size() * dt * kTicksPerMaxRateSample; }
};

std::uint64_t le(const Bytes& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b.at(at + static_cast<std::size_t>(i))) << (8 * i);
  return v;
}
double f64(const Bytes& b, std::size_t at) {
  std::uint64_t bits = le(b, at, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Reads the vectors of `path` until they hold `samples` samples: frames of a
// transfer are joined by their offsets, the extra header taken from the front.
std::vector<Vector> readVectors(RawClient& c, const std::string& path, std::size_t samples) {
  std::vector<Vector> out;
  std::size_t have = 0;
  Bytes payload;
  while (have < samples) {
    auto f = c.readFrame();
    if (!f) break;
    if (f->type != 15 || f->reference != 0 || f->path() != path) continue;
    EXPECT_EQ(f->valueType(), 72);
    const std::size_t at = f->valuesAt();
    const std::uint16_t length = f->u16(at + 8);
    std::uint32_t w[8];
    for (int i = 0; i < 8; ++i) w[i] = f->u32(at + 10 + 4 * static_cast<std::size_t>(i));
    if (w[1] == 0) payload.clear();
    EXPECT_EQ(w[5] * 4u, payload.size()) << "frame offset";
    payload.insert(payload.end(), f->body.begin() + static_cast<long>(at + 42), f->body.end());
    EXPECT_EQ(f->body.size() - (at + 42), length - 32u);
    if (w[1] + 1 < w[0]) continue;
    EXPECT_EQ(payload.size(), w[3]);
    Vector v;
    v.frameTimestamp = f->u64(at);
    v.elementType = w[2];
    v.headerWords = w[7] & 0xFFFF;
    v.headerVersion = (w[7] >> 16) & 0xFF;
    const std::size_t h = v.headerWords * 4u;
    v.timestamp = le(payload, 0, 8);
    v.dt = static_cast<std::uint32_t>(le(payload, 8, 4));
    v.scaling = f64(payload, 32);
    v.centerFrequency = f64(payload, 40);
    v.oscillatorSource = static_cast<std::uint16_t>(le(payload, 48, 2));
    v.signalSource = static_cast<std::uint16_t>(le(payload, 50, 2));
    for (std::size_t k = h; k + 16 <= payload.size(); k += 16) {
      const auto x = static_cast<std::int64_t>(le(payload, k, 8));
      const auto y = static_cast<std::int64_t>(le(payload, k + 8, 8));
      v.samples.emplace_back(static_cast<double>(x) * v.scaling, static_cast<double>(y) * v.scaling);
    }
    EXPECT_EQ((payload.size() - h) % 16, 0u);
    have += v.samples.size();
    out.push_back(std::move(v));
  }
  return out;
}

class DemodVectorTest : public ServerTest {
protected:
  void SetUp() override { start(makeDevice("BriskLI", "dev4567")); }
  void start(DeviceSpec device, InstrumentTuning tuning = {}) {
    ServerOptions o;
    o.model.devices = {std::move(device)};
    o.model.tuning = tuning;
    startServer(o);
    c = connect();
  }
  void set(const std::string& sub, double v) {
    const std::uint16_t ref = next++;
    c->send(8, ref, Body().str("/dev4567/" + sub).f64(v));
    c->expect(10, ref);
    c->expect(15, ref);
  }
  void setInt(const std::string& sub, std::int64_t v) {
    const std::uint16_t ref = next++;
    c->send(7, ref, Body().str("/dev4567/" + sub).i64(v));
    c->expect(10, ref);
    c->expect(15, ref);
  }
  void subscribe() {
    c->send(11, next, Body().str(kPath));
    c->expect(12, next++);
  }

  std::unique_ptr<RawClient> c;
  std::uint16_t next = 1;
};

TEST_F(DemodVectorTest, HeaderDescribesTheVector) {
  set("demods/0/rate", 100e3);  // 16 sample periods of the maximum rate
  setInt("demods/0/oscselect", 1);
  setInt("demods/0/adcselect", 1);
  set("synthesizers/1/centerfreq", 2.5e9);
  subscribe();
  server->advance(0.01);
  auto vectors = readVectors(*c, kPath, 900);
  ASSERT_FALSE(vectors.empty());
  const Vector& v = vectors.front();
  EXPECT_EQ(v.headerVersion, 2u);  // 0.2: both field groups
  EXPECT_EQ(v.headerWords, 14u);
  EXPECT_EQ(v.elementType, 3u);  // 64-bit elements, two per sample
  EXPECT_EQ(v.timestamp, v.frameTimestamp);
  EXPECT_EQ(v.timestamp % (16 * kTicksPerMaxRateSample), 0u);
  EXPECT_EQ(v.dt, 16u);
  EXPECT_DOUBLE_EQ(v.scaling, std::ldexp(1.0, -40));
  EXPECT_DOUBLE_EQ(v.centerFrequency, 2.5e9);
  EXPECT_EQ(v.oscillatorSource, 1u);
  EXPECT_EQ(v.signalSource, 1u);
}

TEST_F(DemodVectorTest, TimestampsContinueAcrossVectors) {
  InstrumentTuning tuning;
  tuning.maxSamplesPerMessage = 100;  // long advances make several vectors
  start(makeDevice("BriskLI", "dev4567"), tuning);
  set("demods/0/rate", 20e3);
  subscribe();
  for (double step : {0.003, 0.0001, 0.0121, 0.02}) server->advance(step);
  auto vectors = readVectors(*c, kPath, 700);
  ASSERT_GE(vectors.size(), 8u);
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    EXPECT_EQ(vectors[i].dt, 80u);
    EXPECT_LE(vectors[i].samples.size(), 100u);
    if (i > 0) {
      EXPECT_EQ(vectors[i].timestamp, vectors[i - 1].end()) << i;
    }
  }
}

TEST_F(DemodVectorTest, RateIsAppliedAsAWholeDivisionOfTheMaximumRate) {
  subscribe();
  // 1.6 MSa/s / 533: the nearest whole division of the maximum rate.
  const std::uint16_t ref = next++;
  c->send(8, ref, Body().str("/dev4567/demods/0/rate").f64(3000));
  c->expect(10, ref);
  const RxFrame applied = c->expect(15, ref);
  EXPECT_DOUBLE_EQ(applied.f64(applied.valuesAt()), 1.6e6 / 533);
  server->advance(0.01);
  auto vectors = readVectors(*c, kPath, 30);
  ASSERT_FALSE(vectors.empty());
  EXPECT_EQ(vectors.front().dt, 533u);
  EXPECT_EQ(vectors.front().timestamp % (533 * kTicksPerMaxRateSample), 0u);
}

TEST_F(DemodVectorTest, GapStartsANewVectorAtTheLaterSample) {
  set("demods/0/rate", 20e3);
  subscribe();
  server->advance(0.001);
  auto before = readVectors(*c, kPath, 20);
  ASSERT_EQ(before.size(), 1u);
  server->withModel([](ServerModel& m) { m.instrumentFor(kPath)->skipSamples(kPath, 5); });
  server->advance(0.001);
  auto after = readVectors(*c, kPath, 15);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.front().timestamp, before.front().end() + 5 * 80 * kTicksPerMaxRateSample);
}

struct PathCase {
  const char* name;
  std::int64_t rfpath;
  double centre;
  double oscillator;
  double expectedCentre;  // in the header
};
void PrintTo(const PathCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class DemodVectorPathTest : public DemodVectorTest, public ::testing::WithParamInterface<PathCase> {};

// A resonator at 1.2 GHz (Q 1000): the demodulator sees it where centre plus
// offset reach it on the RF path, and only the offset on the baseband path.
TEST_P(DemodVectorPathTest, SignalFollowsTheFrequencyInForce) {
  const PathCase& p = GetParam();
  DeviceSpec device = makeDevice("BriskLI", "dev4567");
  device.resonance = 1.2e9;
  device.quality = 1000;
  start(device);
  setInt("sigins/0/rfpath", p.rfpath);
  set("synthesizers/0/centerfreq", p.centre);
  set("oscs/0/freq", p.oscillator);
  set("demods/0/timeconstant", 1e-4);
  subscribe();
  server->advance(0.05);
  auto vectors = readVectors(*c, kPath, 80);
  ASSERT_FALSE(vectors.empty());
  const Vector& v = vectors.back();
  EXPECT_DOUBLE_EQ(v.centerFrequency, p.expectedCentre);
  const double f = p.expectedCentre + p.oscillator;
  const std::complex<double> expected = 0.5 / std::numbers::sqrt2 * Instrument::resonator(f, 1.2e9, 1000);
  EXPECT_NEAR(std::abs(v.samples.back() - expected), 0.0, 1e-9) << v.samples.back() << " vs " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DemodVectorPathTest,
    ::testing::Values(PathCase{"RfAtTheResonance", 1, 1.2e9, 0, 1.2e9},
                      PathCase{"RfOffsetReachesTheResonance", 1, 1.1e9, 100e6, 1.1e9},
                      PathCase{"RfOffsetBelowTheCentre", 1, 1.3e9, -100e6, 1.3e9},
                      PathCase{"RfHalfABandwidthAway", 1, 1.2e9, 600e3, 1.2e9},
                      PathCase{"BasebandIgnoresTheCentre", 0, 1.2e9, 100e6, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemodVectorTest, GetSendsTheCurrentValueAsAVectorOfOneSample) {
  c->send(4, 7, Body().str(kPath));
  c->expect(6, 7);
  auto f = c->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->valueType(), 72);
  EXPECT_EQ(f->u16(f->valuesAt() + 8), 32u + 56u + 16u);
}

}  // namespace
}  // namespace qorvex::simserver::test
