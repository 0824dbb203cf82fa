// The simulated PID error stream: timestamped doubles at the applied stream
// rate, alternating around the bowl of the PID's gains; a stopped stream
// sends nothing.
#include <cmath>

#include "server_fixture.hpp"
#include "simserver/instrument.hpp"
#include "simserver/pid_nodes.hpp"
#include "simserver/server_model.hpp"

namespace qorvex::simserver::test {
namespace {

constexpr char kError[] = "/dev2345/pids/0/stream/error";

struct ErrorSample {
  std::uint64_t ts;
  double value;
};

// Error samples that arrive before the reply of `reference`.
std::vector<ErrorSample> samplesBefore(RawClient& c, std::uint16_t reference) {
  std::vector<ErrorSample> out;
  for (;;) {
    auto f = c.readFrame();
    if (!f) break;
    if (f->reference == reference && f->type == 15) break;
    if (f->type != 15 || f->reference != 0 || f->path() != kError) continue;
    EXPECT_EQ(f->valueType(), 32);
    for (std::uint32_t i = 0; i < f->count(); ++i) {
      const std::size_t at = f->valuesAt() + 16 * i;
      out.push_back({f->u64(at), f->f64(at + 8)});
    }
  }
  return out;
}

double set(RawClient& c, std::uint16_t ref, const std::string& path, double v) {
  c.send(8, ref, Body().str(path).f64(v));
  c.expect(10, ref);
  auto reply = c.expect(15, ref);
  return reply.f64(reply.valuesAt());
}

TEST_F(ServerTest, PidErrorAlternatesAroundTheBowlOfTheGains) {
  auto c = connect();
  EXPECT_DOUBLE_EQ(set(*c, 1, "/dev2345/pids/0/stream/rate", 220000.0), 1.8e9 / 8182.0);
  set(*c, 2, "/dev2345/pids/0/stream/rate", 1000.0);
  set(*c, 3, "/dev2345/pids/0/p", 3.0);
  set(*c, 4, "/dev2345/pids/0/i", 2000.0);
  set(*c, 5, "/dev2345/pids/0/d", 1e-4);
  set(*c, 6, "/dev2345/pids/0/dlimittimeconstant", 1e-5);
  c->send(11, 7, Body().str(kError));
  c->expect(12, 7);
  server->advance(0.1);
  c->send(4, 8, Body().str("/dev2345/pids/0/p"));
  const auto samples = samplesBefore(*c, 8);
  ASSERT_GE(samples.size(), 99u);
  const PidErrorBowl bowl = pidErrorBowl(3.0, 2000.0, 1e-4, 1e-5);
  EXPECT_DOUBLE_EQ(bowl.mean, 1.0 + 1e-6);
  for (std::size_t k = 1; k < samples.size(); ++k) {
    ASSERT_EQ(samples[k].ts - samples[k - 1].ts, 1800000u) << k;
    ASSERT_DOUBLE_EQ(samples[k].value + samples[k - 1].value, 2.0 * bowl.mean) << k;
    ASSERT_DOUBLE_EQ(std::abs(samples[k].value - samples[k - 1].value), 2.0 * bowl.spread) << k;
  }
  EXPECT_DOUBLE_EQ(pidErrorCost(2.0, 2000.0, 1e-4, 1e-5), 1e-12 + std::pow(0.2e-6, 4));
}

TEST_F(ServerTest, AStoppedPidStreamSendsNothing) {
  auto c = connect();
  set(*c, 1, "/dev2345/pids/0/stream/rate", 1000.0);
  c->send(11, 2, Body().str(kError));
  c->expect(12, 2);
  server->advance(0.01);
  c->send(4, 3, Body().str("/dev2345/pids/0/p"));
  EXPECT_FALSE(samplesBefore(*c, 3).empty());
  server->withModel([](ServerModel& model) { model.instrumentFor(kError)->stopStream(kError); });
  server->advance(0.05);
  c->send(4, 4, Body().str("/dev2345/pids/0/p"));
  EXPECT_TRUE(samplesBefore(*c, 4).empty());
}

}  // namespace
}  // namespace qorvex::simserver::test
