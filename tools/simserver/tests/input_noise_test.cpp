// Noise and drift on the demodulator input (the demo's realistic signal):
// off by default, deterministic from the seed when on.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "server_fixture.hpp"
#include "simserver/sample_records.hpp"

namespace qorvex::simserver::test {
namespace {

const std::string kPath = "/dev3456/demods/0/sample";

struct Trace {
  std::vector<std::uint64_t> ts;
  std::vector<double> x, y;
  Bytes raw;  // the records as sent
};

class InputNoiseTest : public ServerTest {
protected:
  Trace record(std::optional<std::uint64_t> seed, double seconds, std::size_t samples) {
    ServerOptions options;
    options.model.noise.seed = seed;
    startServer(options);
    auto c = connect();
    c->send(11, 1, Body().str(kPath));
    c->expect(12, 1);
    for (double t = 0; t < seconds; t += 0.1) server->advance(0.1);
    Trace trace;
    while (trace.ts.size() < samples) {
      auto f = c->readFrame();
      if (!f) break;
      if (f->type != 15 || f->reference != 0 || f->path() != kPath) continue;
      trace.raw.insert(trace.raw.end(), f->body.begin() + static_cast<long>(f->valuesAt()), f->body.end());
      for (std::uint32_t i = 0; i < f->count(); ++i) {
        const std::size_t at = f->valuesAt() + 64 * i;
        trace.ts.push_back(f->u64(at + DemodSample::timestampAt));
        trace.x.push_back(f->f64(at + DemodSample::xAt));
        trace.y.push_back(f->f64(at + DemodSample::yAt));
      }
    }
    return trace;
  }
};

double mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += v[i];
  return sum / static_cast<double>(to - from);
}

TEST_F(InputNoiseTest, SameSeedGivesTheSameSamplesAnotherSeedOthers) {
  const Trace a = record(42, 0.3, 400);
  const Trace b = record(42, 0.3, 400);
  const Trace c = record(43, 0.3, 400);
  ASSERT_GE(a.ts.size(), 400u);
  ASSERT_EQ(a.raw.size(), b.raw.size());
  EXPECT_TRUE(a.raw == b.raw);
  EXPECT_NE(a.x, c.x);
}

TEST_F(InputNoiseTest, WithoutASeedTheValuesAreExact) {
  const Trace t = record(std::nullopt, 0.3, 400);
  ASSERT_GE(t.ts.size(), 400u);
  for (std::size_t i = 0; i < t.ts.size(); ++i) {
    ASSERT_EQ(t.x[i], 0.5 / std::numbers::sqrt2) << i;
    ASSERT_EQ(t.y[i], 0.0) << i;
  }
}

TEST_F(InputNoiseTest, XYAndRDifferWithNoiseWellBelowTheSignalAndVisibleDrift) {
  const Trace t = record(7, 2.0, 3300);
  ASSERT_GE(t.ts.size(), 3300u);
  std::vector<double> r(t.x.size());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = std::hypot(t.x[i], t.y[i]);
  const double level = mean(r, 0, r.size());
  EXPECT_NEAR(level, 0.5 / std::numbers::sqrt2, 0.05 * level);
  EXPECT_GT(std::abs(mean(t.y, 0, t.y.size())), 0.1 * level);  // a phase: Y is not zero
  // Noise: what a sample differs from its neighbours' mean, well below the signal.
  double noise = 0;
  for (std::size_t i = 1; i + 1 < r.size(); ++i) noise += std::pow(r[i] - (r[i - 1] + r[i + 1]) / 2, 2);
  noise = std::sqrt(noise / static_cast<double>(r.size() - 2));
  EXPECT_GT(noise, 0.0);
  EXPECT_LT(noise, 0.01 * level);
  // Drift: the level of 0.1 s windows moves by far more than the noise within a second.
  double low = level * 2, high = 0;
  for (std::size_t w = 0; w + 167 <= 1670; w += 167) {
    const double m = mean(r, w, w + 167);
    low = std::min(low, m), high = std::max(high, m);
  }
  EXPECT_GT(high - low, 5 * noise / std::sqrt(167.0));
  EXPECT_GT(high - low, 1e-3 * level);
}

}  // namespace
}  // namespace qorvex::simserver::test
