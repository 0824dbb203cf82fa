// Demodulator samples the simulated server produces per second, beside a
// memcpy of the same bytes (the baseline). Three figures:
// - Memcpy: copying 64-byte records in blocks of one message (4096 samples);
// - GenerateEncode/N: the model's generation and encoding of N demodulators
//   at the highest rate, on one core, without any socket;
// - Loopback/N/S: the running server (real time) streaming N demodulators,
//   each at the highest rate (S = 0) or at an equal share of the device's
//   link rate (S = 1), to a reader over loopback that counts and discards them;
//   reported: samples received per second, the rate asked for, the server's
//   CPU share (process CPU time less the reader's), the timestamp gaps seen
//   and the samples they lost (both 0 for a reader that keeps up: the server
//   writes at its pace). Loopback/N/2: N demodulators at 1 MSa/s each;
//   Loopback/N/3: N demodulators at 1.8 MSa/s each, spread over two devices
//   (eight at 1.8 MSa/s are beyond one device's link).
// - Serve/N: the server's CPU per sample generated, encoded and written to
//   the socket, N demodulators at the highest rate, its clock moved 2 ms at
//   a time as fast as a reader takes the samples (not real time): what one
//   core of this machine sustains (sa_per_core_s) beside what real time asks
//   (required_per_s: the demodulators' rates, at most the advertised link
//   rate; headroom = the one over the other), and the reader's CPU per
//   sample beside it.
// - Requests/S: round trips of a value read and a sync of one client while
//   another streams all demodulators at the highest rate (S = 1), beside the
//   same requests to an idle server (S = 0); median and slowest in ms.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.hpp"
#include "simserver/server_model.hpp"
#include "simserver/sim_server.hpp"

namespace {

using namespace qorvex::simserver;
using qorvex::simserver::test::Body;
using qorvex::simserver::test::RawClient;

constexpr std::size_t kRecordBytes = 64;
constexpr std::size_t kSamplesPerMessage = 4096;
const std::string kDevice = "dev2345";

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string demodPath(int d, const char* leaf, const std::string& device = kDevice) {
  return "/" + device + "/demods/" + std::to_string(d) + "/" + leaf;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> from(kSamplesPerMessage * kRecordBytes, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamplesPerMessage));
}
BENCHMARK(BM_Memcpy);

void BM_GenerateEncode(benchmark::State& state) {
  const int demods = static_cast<int>(state.range(0));
  ModelOptions options;
  options.devices = {makeDevice("VarnLI", kDevice)};
  ServerModel model(options);
  for (int d = 0; d < demods; ++d) {
    SetValue on;
    on.kind = SetValue::Kind::integer, on.integer = 1;
    model.set(demodPath(d, "enable"), on);
    SetValue rate;
    rate.number = 1e9;  // clamped to the highest rate
    model.set(demodPath(d, "rate"), rate);
  }
  std::uint64_t samples = 0;
  auto wanted = [](const std::string&) { return true; };
  auto emit = [&](const std::string&, std::vector<std::uint8_t> body) {
    std::uint32_t count = 0;
    std::memcpy(&count, body.data() + 2, 4);
    samples += count;
    benchmark::DoNotOptimize(body.data());
  };
  for (auto _ : state) model.advance(2'000'000, wanted, emit);  // 2 ms of device time
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
BENCHMARK(BM_GenerateEncode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The same total rate spread over N paths (8 per device, as many devices as
// that needs), in slices of 2 ms: what each path costs the server per slice
// beside what its samples cost. per_path_slice at 1000 paths against 1
// path is the figure to watch.
void BM_GenerateManyPaths(benchmark::State& state) {
  const int paths = static_cast<int>(state.range(0));
  constexpr int kDemodsPerDevice = 8;
  constexpr double kTotalRate = 1.8e6;
  ModelOptions options;
  const int devices = (paths + kDemodsPerDevice - 1) / kDemodsPerDevice;
  auto deviceId = [](int d) { return "dev" + std::to_string(2345 + d); };
  for (int d = 0; d < devices; ++d) options.devices.push_back(makeDevice("VarnLI", deviceId(d)));
  ServerModel model(options);
  for (int i = 0; i < paths; ++i) {
    const std::string base = "/" + deviceId(i / kDemodsPerDevice) + "/demods/" + std::to_string(i % kDemodsPerDevice) + "/";
    SetValue on;
    on.kind = SetValue::Kind::integer, on.integer = 1;
    model.set(base + "enable", on);
    SetValue rate;
    rate.number = kTotalRate / paths;
    model.set(base + "rate", rate);
  }
  std::uint64_t samples = 0;
  // A client that subscribed the demodulators only.
  auto wanted = [](const std::string& path) { return path.find("/demods/") != std::string::npos; };
  auto emit = [&](const std::string&, std::vector<std::uint8_t> body) {
    std::uint32_t count = 0;
    std::memcpy(&count, body.data() + 2, 4);
    samples += count;
    benchmark::DoNotOptimize(body.data());
  };
  for (auto _ : state) model.advance(2'000'000, wanted, emit, true);
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
  // Seconds per path and slice.
  state.counters["per_path_slice"] = benchmark::Counter(
      static_cast<double>(state.iterations() * paths), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GenerateManyPaths)->Arg(1)->Arg(8)->Arg(1000)->Unit(benchmark::kMillisecond);

// Reads frames off the socket, counting demodulator samples and the gaps in
// their timestamps per path.
class StreamCounter {
public:
  explicit StreamCounter(int fd) : fd_(fd), buffer_(8u << 20) {}

  // Reads for `seconds` of wall time.
  void readFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
      if (::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left, 1, 50))) <= 0) continue;
      ssize_t n = ::recv(fd_, buffer_.data() + filled_, buffer_.size() - filled_, 0);
      if (n <= 0) return;
      filled_ += static_cast<std::size_t>(n);
      parse();
    }
  }
  std::uint64_t samples = 0;
  std::uint64_t gaps = 0;
  std::uint64_t lost = 0;

private:
  void parse() {
    std::size_t at = 0;
    while (filled_ - at >= 12) {
      std::uint32_t length = 0;
      std::memcpy(&length, buffer_.data() + at + 4, 4);
      if (length > buffer_.size()) buffer_.resize(length * 2);
      if (filled_ - at < length) break;
      const std::uint8_t* body = buffer_.data() + at + 12;
      std::uint16_t type = 0, reference = 0, valueType = 0, pathLength = 0;
      std::memcpy(&type, buffer_.data() + at, 2);
      std::memcpy(&reference, buffer_.data() + at + 8, 2);
      if (type == 15 && reference == 0 && length >= 20) {
        std::memcpy(&valueType, body, 2);
        std::uint32_t count = 0;
        std::memcpy(&count, body + 2, 4);
        std::memcpy(&pathLength, body + 6, 2);
        if (valueType == 3) count_(std::string(reinterpret_cast<const char*>(body + 8), pathLength), body + 8 + pathLength, count);
      }
      at += length;
    }
    std::memmove(buffer_.data(), buffer_.data() + at, filled_ - at);
    filled_ -= at;
  }
  void count_(const std::string& path, const std::uint8_t* records, std::uint32_t count) {
    Track& t = tracks_[path];
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t ts = 0;
      std::memcpy(&ts, records + kRecordBytes * i, 8);
      if (t.last && t.step && ts - t.last != t.step) {
        ++gaps;
        if (ts > t.last) lost += (ts - t.last) / t.step - 1;
      }
      if (t.last && !t.step) t.step = ts - t.last;
      t.last = ts;
    }
    samples += count;
  }
  struct Track {
    std::uint64_t last = 0, step = 0;
  };
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  std::map<std::string, Track> tracks_;
};

void setNumber(RawClient& c, std::uint16_t ref, std::uint16_t type, const std::string& path, Body value) {
  Body b;
  b.str(path).raw(value);
  c.send(type, ref, b);
  c.expect(10, ref);
  c.expect(15, ref);
}

void BM_Loopback(benchmark::State& state) {
  const int demods = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  ServerOptions options;
  options.model.devices = {makeDevice("VarnLI", kDevice)};
  if (mode == 3) options.model.devices.push_back(makeDevice("VarnLI", "dev2346"));
  const double asked = mode == 1 ? options.model.devices.front().maxAggregateRate / demods : mode == 2 ? 1e6 : mode == 3 ? 1.8e6 : 1e9;
  SimServer server(options);
  server.start();
  RawClient client(server.port());
  client.hello();
  std::uint16_t ref = 1;
  double rate = 0;
  const int perDevice = mode == 3 ? (demods + 1) / 2 : demods;
  for (std::size_t v = 0; v < options.model.devices.size(); ++v) {
    const std::string& device = options.model.devices[v].id;
    for (int d = 0; d < 8; ++d) setNumber(client, ref++, 7, demodPath(d, "enable", device), Body().i64(d < perDevice ? 1 : 0));
    for (int d = 0; d < perDevice && static_cast<int>(v) * perDevice + d < demods; ++d) {
      Body b;
      b.str(demodPath(d, "rate", device)).f64(asked);
      client.send(8, ref, b);
      client.expect(10, ref);
      rate = client.expect(15, ref).f64(8 + demodPath(d, "rate", device).size());
      ++ref;
      client.send(11, ref, Body().str(demodPath(d, "sample", device)));
      client.expect(12, ref++);
    }
  }
  StreamCounter counter(client.fd());
  counter.readFor(0.5);  // past the start
  counter.samples = counter.gaps = counter.lost = 0;
  double wall = 0, serverCpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), reader = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    counter.readFor(1.0);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    serverCpu += (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - reader);
  }
  state.counters["received_per_s"] = static_cast<double>(counter.samples) / wall;
  state.counters["asked_per_s"] = rate * demods;
  state.counters["server_cpu_share"] = serverCpu / wall;
  state.counters["gaps"] = static_cast<double>(counter.gaps);
  state.counters["lost"] = static_cast<double>(counter.lost);
  state.counters["paced_waits"] = static_cast<double>(server.pacedWaits());
  server.stop();
}
BENCHMARK(BM_Loopback)
    ->Args({1, 0})
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({8, 2})
    ->Args({8, 3})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Serve(benchmark::State& state) {
  const int demods = static_cast<int>(state.range(0));
  constexpr double kStepSeconds = 0.002;
  ServerOptions options;
  options.speed = 0;  // the clock moves only when the benchmark says so
  options.model.devices = {makeDevice("VarnLI", kDevice)};
  SimServer server(options);
  server.start();
  RawClient client(server.port());
  client.hello();
  std::uint16_t ref = 1;
  double rate = 0;
  for (int d = 0; d < demods; ++d) {
    setNumber(client, ref++, 7, demodPath(d, "enable"), Body().i64(1));
    Body b;
    b.str(demodPath(d, "rate")).f64(1e9);
    client.send(8, ref, b);
    client.expect(10, ref);
    rate = client.expect(15, ref).f64(8 + demodPath(d, "rate").size());
    ++ref;
    client.send(11, ref, Body().str(demodPath(d, "sample")));
    client.expect(12, ref++);
  }
  StreamCounter counter(client.fd());
  std::mutex mutex;
  std::condition_variable progressed;
  std::uint64_t received = 0;
  std::atomic<bool> stop{false};
  clockid_t readerClock{};
  std::atomic<bool> clockKnown{false};
  std::thread reader([&] {
    pthread_getcpuclockid(pthread_self(), &readerClock);
    clockKnown = true;
    while (!stop) {
      counter.readFor(0.001);
      std::lock_guard lock(mutex);
      received = counter.samples;
      progressed.notify_all();
    }
  });
  while (!clockKnown) std::this_thread::yield();
  const auto perStep = static_cast<std::uint64_t>(rate * kStepSeconds) * static_cast<std::uint64_t>(demods);
  std::uint64_t expected = 0;
  const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), reader0 = cpuSeconds(readerClock), main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    server.advance(kStepSeconds);
    expected += perStep;
    std::unique_lock lock(mutex);
    if (!progressed.wait_for(lock, std::chrono::seconds(10), [&] { return received + static_cast<std::uint64_t>(demods) >= expected; }))
      state.SkipWithError("stream stalled");
  }
  const double readerCpu = cpuSeconds(readerClock) - reader0;
  const double serverCpu =
      (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - readerCpu - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0);
  stop = true;
  reader.join();
  const double samples = static_cast<double>(counter.samples);
  state.counters["server_ns_per_sample"] = serverCpu * 1e9 / samples;
  // Loopback shares the protocol work between both ends as the kernel sees
  // fit: the reader's share shows whether a saving of the server's is real.
  state.counters["reader_ns_per_sample"] = readerCpu * 1e9 / samples;
  state.counters["sa_per_core_s"] = samples / serverCpu;
  // What real time asks of the server here: the demodulators' rates, at most
  // what the link carries (one VarnLI demodulator at its highest rate is
  // already the whole link).
  const DeviceSpec& device = options.model.devices.front();
  const double required = std::min(rate * demods, device.maxAggregateRate);
  state.counters["required_per_s"] = required;
  state.counters["headroom"] = samples / serverCpu / required;
  state.counters["gaps"] = static_cast<double>(counter.gaps);
  server.stop();
}
BENCHMARK(BM_Serve)->Arg(1)->Arg(8)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Requests(benchmark::State& state) {
  const bool streaming = state.range(0) != 0;
  ServerOptions options;
  options.model.devices = {makeDevice("VarnLI", kDevice)};
  SimServer server(options);
  server.start();
  RawClient streamer(server.port());
  streamer.hello();
  std::uint16_t ref = 1;
  for (int d = 0; d < 8 && streaming; ++d) {
    setNumber(streamer, ref++, 7, demodPath(d, "enable"), Body().i64(1));
    setNumber(streamer, ref++, 8, demodPath(d, "rate"), Body().f64(1e9));
    streamer.send(11, ref, Body().str(demodPath(d, "sample")));
    streamer.expect(12, ref++);
  }
  StreamCounter counter(streamer.fd());
  if (streaming) counter.readFor(0.5);  // the stream in full flow
  counter.samples = counter.gaps = 0;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) counter.readFor(0.1);
  });
  RawClient client(server.port());
  client.hello();
  std::vector<double> trips;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    client.send(4, ref, Body().str(demodPath(0, "rate")));
    client.expect(6, ref);
    client.expect(15, ref++);
    client.send(26, ref);
    client.expect(27, ref++);
    trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  stop = true;
  reader.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::sort(trips.begin(), trips.end());
  state.counters["median_ms"] = trips[trips.size() / 2];
  state.counters["slowest_ms"] = trips.back();
  state.counters["streamed_per_s"] = static_cast<double>(counter.samples) / wall;
  server.stop();
}
BENCHMARK(BM_Requests)->Arg(0)->Arg(1)->Iterations(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
