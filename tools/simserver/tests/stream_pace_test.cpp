// The running server writes streams at the pace its clients read: a client
// that reads slower than the device produces gets every sample (the device
// clock waits for it), and only a client that stops reading loses data,
// flagged as a gap in its timestamps once its queue reaches the cap.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>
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
// How long the server waits for a client whose output does not move: well
// above the pauses a busy machine gives a thread that reads.
constexpr std::chrono::milliseconds kPaceWait{1000};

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

// Reads the stream in pieces of `piece` bytes with a pause after each: a
// client that keeps reading, slower than the server writes its output at once.
struct PacedReader {
  int fd;
  std::size_t piece;
  std::chrono::milliseconds pause;
  std::vector<std::uint8_t> buffer;

  // Reads until the track spans `ticks`, or a piece takes longer than `timeout`.
  void readFor(StreamTrack& track, std::uint64_t ticks, std::chrono::milliseconds timeout = 10s) {
    while (track.samples == 0 || track.last - track.first < ticks) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return;
      const std::size_t filled = buffer.size();
      buffer.resize(filled + piece);
      const ssize_t n = ::recv(fd, buffer.data() + filled, piece, 0);
      if (n <= 0) return;
      buffer.resize(filled + static_cast<std::size_t>(n));
      takeFrames(track);
      std::this_thread::sleep_for(pause);  // the reader's pace, not a wait for an event
    }
  }
  void takeFrames(StreamTrack& track) {
    std::size_t at = 0;
    while (buffer.size() - at >= 12) {
      RxFrame f;
      f.body.assign(buffer.begin() + static_cast<long>(at), buffer.begin() + static_cast<long>(at + 12));
      const std::uint32_t length = f.u32(4);
      if (length < 12) throw std::runtime_error("bad frame length from server");
      if (buffer.size() - at < length) break;
      f.type = f.u16(0);
      f.reference = f.u16(8);
      f.body.assign(buffer.begin() + static_cast<long>(at + 12), buffer.begin() + static_cast<long>(at + length));
      if (f.type == 15 && f.reference == 0 && f.valueType() == 3 && f.path() == kSample) track.take(f);
      at += length;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(at));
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

// The server writes megabytes of queued output at once; a reader that takes
// longer than the pace wait to drain such a write still reads all along.
TEST_F(StreamPaceTest, AClientReadingInSmallPiecesGetsEverySample) {
  start(kPaceWait);
  auto c = subscriber();
  StreamTrack track;
  PacedReader reader{c->fd(), 8u << 10, 10ms, {}};  // below 1 MB/s: a write of megabytes takes seconds
  reader.readFor(track, kDeviceSpan / 50);
  ASSERT_GE(track.last - track.first, kDeviceSpan / 50) << "stream ended after " << track.samples << " samples";
  EXPECT_EQ(track.missing, 0u);
  // Nothing dropped further on either: what is queued for it is all there.
  const auto entries = server->journal().entries();
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const JournalEntry& e) {
    return e.note == "stream data dropped: client not reading";
  }));
  EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(StreamPaceTest, AClientThatStopsReadingLosesDataFlaggedAndHoldsNobodyElse) {
  start(kPaceWait);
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
