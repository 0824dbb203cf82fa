// The running server at full rate: requests of one client are answered while
// another streams as much as the device's link carries, and streams asked
// for beyond the link lose samples (timestamp gaps) rather than slow down
// the device clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "raw_client.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/sample_records.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex::simserver::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// A demodulator sample on the wire.
constexpr std::size_t kSampleBytes = 64;
// Slices of device time the server may produce between a request's arrival
// and its handling: the slice it was waiting to start when the request came,
// the one posted before it next looked at its sockets, one more for the order
// of the handlers it found ready, and one of margin. A server that serves the
// stream before the request lets a tick's worth go by, and on a busy machine
// all it owes.
constexpr double kSlicesBeforeAnswer = 4;
// Device time the requests go on for, so that they meet production in every
// phase, ticks of the clock and catching up included.
constexpr double kSlicesToCover = 250;
constexpr std::uint16_t kMaxRequests = 60000;

// "slices waited: requests" for every number of slices seen.
std::string describeWaits(const std::vector<double>& slicesWaited) {
  std::map<long long, std::size_t> counts;
  for (double s : slicesWaited) ++counts[std::llround(s)];
  std::string text;
  for (const auto& [slices, n] : counts) text += " " + std::to_string(slices) + ":" + std::to_string(n);
  return text;
}

class StreamRateTest : public ::testing::Test {
protected:
  void SetUp() override {
    options.handler.maxPendingBytes = 16u << 20;
    server = std::make_unique<SimServer>(options);
    server->start();
  }
  std::unique_ptr<RawClient> connect() {
    auto c = std::make_unique<RawClient>(server->port());
    c->hello();
    return c;
  }
  static double setNumber(RawClient& c, std::uint16_t ref, std::uint16_t type, const std::string& path, const Bytes& value) {
    c.send(type, ref, Body().str(path).raw(value));
    c.expect(10, ref);
    auto v = c.expect(15, ref);
    return v.valueType() == 1 ? v.f64(v.valuesAt()) : static_cast<double>(v.i64(v.valuesAt()));
  }
  // Enables demodulators 0..count-1 of the device at their highest rate and subscribes them; returns the rate.
  static double streamAtFullRate(RawClient& c, const std::string& device, int count) {
    double rate = 0;
    std::uint16_t ref = 100;
    for (int d = 0; d < count; ++d) {
      const std::string base = device + "/demods/" + std::to_string(d) + "/";
      setNumber(c, ref++, 7, base + "enable", Body().i64(1));
      rate = setNumber(c, ref++, 20, base + "rate", Body().f64(1e9));
      c.send(11, ref, Body().str(base + "sample"));
      c.expect(12, ref++);
    }
    return rate;
  }
  ServerOptions options;  // the clock runs in real time
  std::unique_ptr<SimServer> server;
};

TEST_F(StreamRateTest, RequestsAreAnsweredWhileAnotherClientStreamsAtFullRate) {
  auto streamer = connect();
  streamAtFullRate(*streamer, "/dev2345", 8);
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable streaming;
  std::size_t frames = 0;
  std::string readerError;  // a failed read ends the reader and is reported here, not thrown on its thread
  std::thread reader([&] {
    try {
      while (!stop) {
        if (!streamer->readFrame(100ms)) continue;
        std::lock_guard lock(mutex);
        ++frames;
        streaming.notify_all();
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex);
      readerError = e.what();
      streaming.notify_all();
    }
  });
  // Stops the reader on every way out, a failed expectation's exception too.
  struct StopReader {
    std::atomic<bool>& stop;
    std::thread& reader;
    ~StopReader() {
      stop = true;
      if (reader.joinable()) reader.join();
    }
  } stopReader{stop, reader};
  bool flowing = false;
  {
    // Requests start once the stream is in full flow.
    std::unique_lock lock(mutex);
    flowing = streaming.wait_for(lock, 10s, [&] { return frames >= 100 || !readerError.empty(); }) && readerError.empty();
  }
  ASSERT_TRUE(flowing) << "no stream: " << readerError;
  // Judged in device time, not wall time: the time the server produced
  // between a request's sending (its clock read under its lock) and its
  // handling (the device time the reply carries). A server that answers
  // between slices of production handles a request after a few slices
  // however slow the machine, as a pause stops its clock's production too; one
  // that serves the stream first lets many slices go by.
  const std::string timePath = "/dev2345/status/time";
  const auto deviceTicks = [&] {
    std::uint64_t ticks = 0;
    server->withModelHere([&](ServerModel& m) { ticks = m.ticksFor(timePath); });
    return ticks;
  };
  std::uint64_t clockbase = 0;
  server->withModelHere([&](ServerModel& m) { clockbase = m.instrumentFor(timePath)->spec().clockbase; });
  const double sliceTicks = std::chrono::duration<double>(options.slice).count() * static_cast<double>(clockbase);
  auto client = connect();
  std::vector<double> slicesWaited;
  // Bounded by their number, should the clock stand still.
  const std::uint64_t first = deviceTicks();
  for (std::uint16_t i = 1; i <= kMaxRequests && (i <= 20 || deviceTicks() - first < kSlicesToCover * sliceTicks); ++i) {
    // Sent under the server's lock: the clock read is the clock the request finds.
    std::uint64_t sent = 0;
    server->withModelHere([&](ServerModel& m) {
      sent = m.ticksFor(timePath);
      client->send(4, i, Body().str(timePath));
    });
    client->expect(6, i);
    auto reply = client->expect(15, i);
    const std::uint64_t handled = reply.u64(reply.valuesAt());
    ASSERT_GE(handled, sent);
    slicesWaited.push_back(static_cast<double>(handled - sent) / sliceTicks);
    client->send(26, i);
    client->expect(27, i);
  }
  const double covered = static_cast<double>(deviceTicks() - first) / sliceTicks;
  stop = true;
  reader.join();
  EXPECT_EQ(readerError, "");
  EXPECT_GE(covered, kSlicesToCover) << "the clock ran through too few slices in " << slicesWaited.size() << " requests";
  EXPECT_LE(*std::max_element(slicesWaited.begin(), slicesWaited.end()), kSlicesBeforeAnswer)
      << "slices of device time produced before a request was handled (slices:requests):" << describeWaits(slicesWaited);
}

TEST_F(StreamRateTest, StreamsBeyondTheLinkLoseSamplesButKeepTheClock) {
  const std::string device = "/dev3456";
  auto c = connect();
  c->send(4, 1, Body().str(device + "/system/properties/maxaggregaterate"));
  c->expect(6, 1);
  auto link = c->expect(15, 1);
  const double linkRate = link.f64(link.valuesAt() + 8);
  const double rate = streamAtFullRate(*c, device, 2);
  ASSERT_GT(2 * rate, linkRate * 1.5);
  const std::uint64_t period = static_cast<std::uint64_t>(std::llround(60e6 / rate));

  std::map<std::string, std::vector<std::uint64_t>> stamps;
  // Device seconds the shortest stream covers so far.
  const auto shortestSpan = [&] {
    double span = stamps.size() < 2 ? 0.0 : 1e9;
    for (const auto& [path, s] : stamps) span = std::min(span, s.size() < 2 ? 0.0 : static_cast<double>(s.back() - s.front()) / 60e6);
    return span;
  };
  const auto start = Clock::now();
  std::size_t total = 0;
  // A second of wall time, and on a busy machine (whose server clock waits for
  // its work) until half a device second has streamed; bounded.
  while (Clock::now() - start < 1s || (shortestSpan() <= 0.5 && Clock::now() - start < 20s)) {
    auto f = c->readFrame(2s);
    ASSERT_TRUE(f);
    if (f->type != 15 || f->reference != 0 || f->valueType() != 3) continue;
    auto& s = stamps[f->path()];
    for (std::uint32_t i = 0; i < f->count(); ++i) s.push_back(f->u64(f->valuesAt() + kSampleBytes * i + DemodSample::timestampAt));
    total += f->count();
  }
  ASSERT_EQ(stamps.size(), 2u);
  std::size_t gaps = 0;
  for (const auto& [path, s] : stamps) {
    ASSERT_GE(s.size(), 2u) << path;
    for (std::size_t i = 1; i < s.size(); ++i) {
      ASSERT_EQ((s[i] - s[i - 1]) % period, 0u) << path << " " << i;  // on the device's grid
      gaps += s[i] - s[i - 1] > period;
    }
  }
  EXPECT_GT(gaps, 0u);
  // The timestamps cover the time streamed: missing samples are gaps, not a slower clock.
  for (const auto& [path, s] : stamps) {
    const double span = static_cast<double>(s.back() - s.front()) / 60e6;
    EXPECT_GT(span, 0.5) << path;
    EXPECT_LT(static_cast<double>(s.size()), 0.9 * span * rate) << path;
  }
  EXPECT_LT(static_cast<double>(total), 1.5 * linkRate * std::chrono::duration<double>(Clock::now() - start).count() + 0.1 * linkRate);
}


// One client subscribing demodulator after demodulator of many devices while
// the earlier ones stream: its own replies must not wait behind its stream
// output. They did, behind a backlog that never drained, the server writing
// one queued frame per turn of its event loop while production kept it busy.
//
// Judged by content, not by time: the output the server still holds for the
// client right after each reply. Behind a backlog that does not drain it
// holds megabytes every time, however fast the client reads (and the client
// reads ahead, so that it keeps up with the streams on a busy machine); a healthy
// server hands each slice to the socket whole, so it holds next to nothing,
// and after a pause of the server (a loaded machine) a little for a few
// replies while it catches up, not for many in a row.
class StreamFollower {
public:
  StreamFollower(RawClient& client, std::string path, double clockbase) : clockbase_(clockbase) {
    client.readAhead(256u << 10);
    client.onStreamFrame([this, path = std::move(path)](const RxFrame& f) {
      if (f.count() != 0 && f.path() == path) newest_ = f.u64(f.valuesAt() + kSampleBytes * (f.count() - 1) + DemodSample::timestampAt);
    });
  }
  // Device seconds of the path read while `request` sent and got its replies.
  template <typename Request>
  double streamedAhead(Request&& request) {
    const std::uint64_t before = newest_;
    request();
    return before == 0 ? 0.0 : static_cast<double>(newest_ - before) / clockbase_;
  }
  bool streaming() const { return newest_ != 0; }

private:
  double clockbase_;
  std::uint64_t newest_ = 0;
};

// What a reply found: the stream's device seconds read ahead of it and the
// output the server still held for the client after it.
struct ReplyWait {
  double streamedAhead;
  std::size_t queuedAfter;
};

std::string describe(const std::vector<ReplyWait>& waits, std::size_t last) {
  std::string text;
  for (std::size_t i = waits.size() > last ? waits.size() - last : 0; i < waits.size(); ++i)
    text += " " + std::to_string(waits[i].queuedAfter) + "B/" + std::to_string(waits[i].streamedAhead) + "s";
  return text;
}

TEST(StreamManyPathsTest, RepliesOfAClientStreamingManyPathsKeepUp) {
  constexpr int kDevices = 32, kDemods = 8;
  constexpr double kRate = 2000;
  ServerOptions options;
  options.handler.maxPendingBytes = 64u << 20;
  for (int i = 0; i < kDevices; ++i) options.model.devices.push_back(makeDevice("VarnLI", "dev" + std::to_string(5000 + i)));
  const double clockbase = static_cast<double>(options.model.devices.front().clockbase);
  SimServer server(options);
  server.start();
  RawClient c(server.port());
  c.hello();
  const std::uint16_t port = c.localPort();
  StreamFollower follower(c, "/dev5000/demods/0/sample", clockbase);
  // A reply after which the server still holds more than 16 slices of all
  // the streams at the full rate (some 1 MB) waited behind a backlog; a few
  // in a row follow a pause, many in a row a backlog that does not drain.
  // Below that bound stay the few slices a server and a client that share a
  // busy core leave queued between their turns.
  const auto backlogBytes = static_cast<std::size_t>(16 * kDevices * kDemods * kRate * kSampleBytes *
                                                     std::chrono::duration<double>(options.slice).count());
  constexpr int kBacklogRun = 20;
  std::vector<ReplyWait> waits;  // per request
  int run = 0, longestRun = 0;
  const auto request = [&](auto&& sendAndExpect) {
    const double ahead = follower.streamedAhead(sendAndExpect);
    const std::optional<std::size_t> queued = server.queuedOutputBytes(port);
    ASSERT_TRUE(queued) << "the server lost the client";
    waits.push_back({ahead, *queued});
    run = *queued > backlogBytes ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  };
  // Only a bound on a hang: the judgement is by content.
  const auto giveUp = Clock::now() + 60s;
  const auto going = [&] { return longestRun < kBacklogRun && Clock::now() < giveUp && !::testing::Test::HasFatalFailure(); };
  std::uint16_t ref = 1;
  for (int i = 0; i < kDevices && going(); ++i) {
    for (int d = 0; d < kDemods && going(); ++d) {
      const std::string base = "/dev" + std::to_string(5000 + i) + "/demods/" + std::to_string(d) + "/";
      request([&] {
        c.send(7, ref, Body().str(base + "enable").i64(1));
        c.expect(10, ref);
        c.expect(15, ref++);
      });
      request([&] {
        c.send(20, ref, Body().str(base + "rate").f64(kRate));
        c.expect(10, ref);
        c.expect(15, ref++);
      });
      request([&] {
        c.send(11, ref, Body().str(base + "sample"));
        c.expect(12, ref++);
      });
    }
  }
  // At the full rate, requests until one finds no backlog behind its reply.
  for (int i = 0; i < 200 && going() && (i == 0 || run != 0); ++i) {
    request([&] {
      c.send(4, ref, Body().str("/dev5000/oscs/0/freq"));
      c.expect(6, ref);
      c.expect(15, ref++);
    });
  }
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(follower.streaming());
  ASSERT_LT(Clock::now(), giveUp) << "the requests did not end; " << waits.size() << " made";
  // Bytes still queued after, and device seconds of stream read before, each of the last replies.
  EXPECT_LT(longestRun, kBacklogRun) << "the server held a backlog after many replies in a row:" << describe(waits, 40);
  EXPECT_EQ(run, 0) << "the last replies all left a backlog behind them:" << describe(waits, 40);
}

}  // namespace
}  // namespace qorvex::simserver::test
