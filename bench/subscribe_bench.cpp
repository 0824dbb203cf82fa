// Subscribing N demodulator paths (VarnLI devices of 8 each) on a fresh
// connection, as a user's first subscribe does: the library's subscribe of
// the whole list (device information included), beside a bare client that
// pipelines the same subscribe requests on its own socket and then reads
// their replies (the baseline: what the wire costs). Connecting is untimed.
// Reported: wall time per subscribe of N paths (the benchmark's time) and the
// calling thread's CPU time.
//
// Run the rows interleaved so that both see the same machine:
//   subscribe_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "raw_client.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/sim_server.hpp"

namespace {

using qorvex::NodePath;
namespace sim = qorvex::simserver;

constexpr std::uint16_t kMsgSubscribe = 11;
constexpr std::uint16_t kMsgSubscribeReply = 12;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

std::string samplePath(int i) {
  return "/dev" + std::to_string(2345 + i / 8) + "/demods/" + std::to_string(i % 8) + "/sample";
}

// One server of enough devices for N paths, kept while N stays the same; its
// clock stands still, so no stream data mixes into the replies.
struct Fixture {
  explicit Fixture(int n) : paths(n) {
    sim::ServerOptions options;
    options.speed = 0;
    for (int d = 0; d < (n + 7) / 8; ++d) options.model.devices.push_back(sim::makeDevice("VarnLI", "dev" + std::to_string(2345 + d)));
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    for (int i = 0; i < n; ++i) names.push_back(samplePath(i));
  }
  int paths;
  std::unique_ptr<sim::SimServer> server;
  std::vector<std::string> names;
};

Fixture& fixture(int n) {
  static std::unique_ptr<Fixture> f;
  if (!f || f->paths != n) {
    f.reset();
    f = std::make_unique<Fixture>(n);
  }
  return *f;
}

// Reads frames through one buffer until `count` subscribe replies are in;
// anything else than a subscribe reply fails the run.
void readReplies(int fd, std::size_t count) {
  static std::vector<std::uint8_t> buffer(1u << 20);
  std::size_t filled = 0;
  while (count > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("no reply");
    const ssize_t n = ::recv(fd, buffer.data() + filled, buffer.size() - filled, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    filled += static_cast<std::size_t>(n);
    std::size_t at = 0;
    while (count > 0 && filled - at >= 12) {
      std::uint16_t type = 0;
      std::uint32_t length = 0;
      std::memcpy(&type, buffer.data() + at, 2);
      std::memcpy(&length, buffer.data() + at + 4, 4);
      if (length < 12) throw std::runtime_error("bad frame");
      if (filled - at < length) break;
      if (type != kMsgSubscribeReply) throw std::runtime_error("subscribe refused");
      --count;
      at += length;
    }
    std::memmove(buffer.data(), buffer.data() + at, filled - at);
    filled -= at;
  }
}

void report(benchmark::State& state, double cpu) {
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
  state.counters["paths"] = static_cast<double>(state.range(0));
}

// The library: a list subscribe on a new session.
void BM_SessionSubscribePaths(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const std::vector<NodePath> paths(f.names.begin(), f.names.end());
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<qorvex::ClientSession>("127.0.0.1", f.server->port(),
                                                           std::make_unique<qorvex::BinmsgConnection>(), 6);
    session->connect();
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    session->subscribeAll(paths);
    cpu += threadCpuSeconds() - start;
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  report(state, cpu);
}

// The baseline: every subscribe request in one write, then every reply read.
void BM_BarePipelinedSubscribePaths(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<sim::test::RawClient>(f.server->port());
    client->hello();
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    sim::test::Bytes requests;
    std::uint16_t reference = 1;
    for (const std::string& name : f.names) {
      const auto frame = sim::test::RawClient::frame(kMsgSubscribe, reference++, sim::test::Body().str(name).bytes);
      requests.insert(requests.end(), frame.begin(), frame.end());
    }
    client->sendRaw(requests);
    readReplies(client->fd(), static_cast<std::size_t>(reference - 1));
    cpu += threadCpuSeconds() - start;
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
  report(state, cpu);
}

}  // namespace

BENCHMARK(BM_SessionSubscribePaths)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePipelinedSubscribePaths)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
