// The running server writes streams at the pace its clients read: a client
// that reads slower than the device produces gets every sample (the device
// clock waits for it), and only a client that stops reading loses data,
// flagged as a gap in its timestamps once its queue reaches the cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raw_client.hpp"
#include "simserver/sample_records.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex::simserver::test {
namespace {

using namespace std::chrono_literals;

const std::string kSample = "/dev2345/demods/0/sample";
constexpr double kRate = 1.8e6;                          // a whole number of 1.8 GHz ticks
constexpr std::uint64_t kPeriod = 1000;                  // ticks between samples
constexpr std::size_t kCap = 8u << 20;                   // the handler's output cap
constexpr std::uint64_t kDeviceSpan = 1'800'000'000;     // one device second, in ticks

// Follows one stream's timestamps: the samples received and the samples missing.
struct StreamTrack {
  std::uint64_t first = 0, last = 0, samples = 0, missing = 0;
  void take(const RxFrame& f) {
    for (std::uint32_t i = 0; i < f.count(); ++i) {
      const std::uint64_t ts = f.u64(f.valuesAt() + 64 * i + DemodSample::timestampAt);
      if (samples == 0) first = ts;
      else missing += (ts - last) / kPeriod - 1;
      last = ts;
      ++samples;
    }
  }
  // Reads the stream until it spans `ticks` or a frame takes longer than `timeout`.
  void readFor(RawClient& c, std::uint64_t ticks, std::chrono::milliseconds timeout = 10s) {
    while (samples == 0 || last - first < ticks) {
      auto f = c.readFrame(timeout);
      if (!f) return;
      if (f->type == 15 && f->reference == 0 && f->valueType() == 3 && f->path() == kSample) take(*f);
    }
  }
};

class StreamPaceTest : public ::testing::Test {
protected:
  // The device runs 20 times faster than the wall clock: far more data than
  // a client of this test reads (and than the server makes on one core).
  void start(std::chrono::milliseconds paceWait) {
    ServerOptions options;
    options.speed = 20;
    options.slice = 250us;  // 5 ms of device time: a slice well below the cap
    options.handler.maxPendingBytes = kCap;
    options.maxLag = 20ms;
    options.paceWait = paceWait;
    server = std::make_unique<SimServer>(options);
    server->start();
  }
  std::unique_ptr<RawClient> subscriber() {
    auto c = std::make_unique<RawClient>(server->port());
    c->hello();
    c->send(8, 1, Body().str("/dev2345/demods/0/rate").f64(kRate));
    c->expect(10, 1);
    c->expect(15, 1);
    c->send(11, 2, Body().str(kSample));
    c->expect(12, 2);
    return c;
  }
  std::unique_ptr<SimServer> server;
};

TEST_F(StreamPaceTest, AClientReadingSlowerThanTheDeviceGetsEverySample) {
  start(60s);
  auto c = subscriber();
  StreamTrack track;
  track.readFor(*c, kDeviceSpan);
  ASSERT_GE(track.last - track.first, kDeviceSpan) << "stream ended after " << track.samples << " samples";
  EXPECT_EQ(track.missing, 0u);
  EXPECT_EQ(track.samples, (track.last - track.first) / kPeriod + 1);
  EXPECT_LE(server->peakOutputBytes(), kCap / 2);  // held to the pace, never near the cap
}

TEST_F(StreamPaceTest, AClientThatStopsReadingLosesDataFlaggedAndHoldsNobodyElse) {
  start(300ms);
  auto stalled = subscriber();
  auto reader = subscriber();
  StreamTrack read;
  read.readFor(*reader, kDeviceSpan);
  ASSERT_GE(read.last - read.first, kDeviceSpan) << "stream ended after " << read.samples << " samples";
  EXPECT_EQ(read.missing, 0u);
  ASSERT_TRUE(server->journal().waitFor(
      [](const std::vector<JournalEntry>& entries) {
        return std::any_of(entries.begin(), entries.end(), [](const JournalEntry& e) {
          return e.connection == 1 && e.note == "stream data dropped: client not reading";
        });
      },
      10s));
  // What reaches the stalled client shows the loss as a gap in its timestamps.
  StreamTrack late;
  while (late.missing == 0) {
    auto f = stalled->readFrame(10s);
    ASSERT_TRUE(f) << "no gap after " << late.samples << " samples";
    if (f->type == 15 && f->reference == 0 && f->valueType() == 3 && f->path() == kSample) late.take(*f);
  }
  EXPECT_EQ(server->connectionCount(), 2u);  // dropped data, not a closed client
}

}  // namespace
}  // namespace qorvex::simserver::test
