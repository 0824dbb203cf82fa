// Subscribing N demodulator paths (VarnLI devices of 8 each) on a fresh
// connection, as a user's first subscribe does, beside a bare client on its
// own socket that does the same on the wire (the baseline). Connecting is
// untimed; the simulated server runs as a process of its own. Two ways, each
// idle (the server's clock stands still) and streaming (every demodulator
// enabled at 1800 Sa/s, so the paths subscribed first stream while the later
// ones are subscribed):
//   List  the library's subscribe of the whole list (device information
//         included) beside a bare client that pipelines every request and
//         then reads the replies, and beside one that also reads, in the
//         same write, the information the library asks of each device
//         (ListWithInfo: the share of the wait that is the server's answer
//         to those reads);
//   Each  one library subscribe a path (as a C program calling the subscribe
//         function in a loop) beside a bare client that sends one request and
//         waits for its reply before the next, keeping what streams meanwhile.
// Reported: wall time per subscribe of N paths (the benchmark's time), the
// calling thread's CPU time, and for the Each rows the resident memory the
// client gained over the subscribes ("rss_MB"; the bare client keeps every
// byte it received, "data_MB").
//
// Run the rows interleaved so that both see the same machine:
//   subscribe_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "support/child_program.hpp"
#include "raw_client.hpp"

extern char** environ;

namespace {

using qorvex::NodePath;
namespace sim = qorvex::simserver;

constexpr std::uint16_t kMsgSubscribe = 11;
constexpr std::uint16_t kMsgSubscribeReply = 12;
constexpr std::uint16_t kMsgNodeData = 15;
constexpr std::uint16_t kMsgGetNodes = 37;
constexpr std::uint16_t kMsgGetNodesCount = 38;
constexpr std::uint16_t kMsgGetNodesEnd = 39;
constexpr double kStreamRate = 1800.0;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string demodPath(int i) { return "/dev" + std::to_string(2345 + i / 8) + "/demods/" + std::to_string(i % 8) + "/"; }

std::unique_ptr<qorvex::ClientSession> newSession(std::uint16_t port) {
  auto session = std::make_unique<qorvex::ClientSession>("127.0.0.1", port,
                                                         std::make_unique<qorvex::BinmsgConnection>(), 6);
  session->connect();
  return session;
}

// The simulated server as a process of its own (so that the client's
// resident memory is its own), with enough devices for N paths, kept while N
// and the mode stay the same. Idle: its clock stands still, so no stream data
// mixes into the replies. Streaming: every demodulator of the N paths is
// enabled, and each fixture starts with one untimed subscribe of all paths.
struct Fixture {
  Fixture(int n, bool streaming) : paths(n), streaming(streaming) {
    std::vector<std::string> args{"--port", "0", "--speed", streaming ? "1" : "0"};
    for (int d = 0; d < (n + 7) / 8; ++d) {
      args.emplace_back("--device");
      args.push_back("VarnLI:dev" + std::to_string(2345 + d));
    }
    server = std::make_unique<qorvex::test::ChildProgram>(SIMSERVER_PROGRAM, args);
    port = static_cast<std::uint16_t>(std::stoul("0" + server->readLine()));
    if (port == 0) throw std::runtime_error("the simulated server did not start");
    for (int i = 0; i < n; ++i) names.push_back(demodPath(i) + "sample");
    if (streaming) {
      auto setup = newSession(port);
      for (int i = 0; i < n; ++i) {
        setup->setInt(NodePath(demodPath(i) + "enable"), 1);
        setup->setDouble(NodePath(demodPath(i) + "rate"), kStreamRate);
      }
      setup->sync();
      setup->subscribeAll(std::vector<NodePath>(names.begin(), names.end()));
      setup->poll(0.2, 100, 0);
    }
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  int paths;
  bool streaming;
  std::unique_ptr<qorvex::test::ChildProgram> server;
  std::uint16_t port = 0;
  std::vector<std::string> names;
};

Fixture& fixture(benchmark::State& state) {
  static std::unique_ptr<Fixture> f;
  const int n = static_cast<int>(state.range(0));
  const bool streaming = state.range(1) != 0;
  if (!f || f->paths != n || f->streaming != streaming) {
    f.reset();
    f = std::make_unique<Fixture>(n, streaming);
  }
  return *f;
}

// The bare client's reading side: one buffer for a connection.
struct Replies {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(1u << 20);
  std::size_t filled = 0;

  // Reads frames until `count` replies are in (of subscribes, or the ends
  // of multi-node reads, whose counts and values pass by). Stream data passes
  // by; when `keep` is given it is kept there, as a receiver that polls later
  // would. Anything else fails the run.
  void read(int fd, std::size_t count, std::vector<std::uint8_t>* keep = nullptr);
};

void Replies::read(int fd, std::size_t count, std::vector<std::uint8_t>* keep) {
  while (count > 0) {
    std::size_t at = 0;
    while (count > 0 && filled - at >= 12) {
      std::uint16_t type = 0;
      std::uint32_t length = 0;
      std::memcpy(&type, buffer.data() + at, 2);
      std::memcpy(&length, buffer.data() + at + 4, 4);
      if (length < 12) throw std::runtime_error("bad frame");
      if (length > buffer.size()) buffer.resize(length);
      if (filled - at < length) break;
      std::uint16_t reference = 0;
      std::memcpy(&reference, buffer.data() + at + 8, 2);
      if (type == kMsgSubscribeReply || type == kMsgGetNodesEnd) {
        --count;
      } else if (type == kMsgGetNodesCount || (type == kMsgNodeData && reference != 0)) {
        // a device's information, read with the subscribes
      } else if (type == kMsgNodeData) {
        if (keep) keep->insert(keep->end(), buffer.data() + at, buffer.data() + at + length);
      } else {
        throw std::runtime_error("subscribe refused");
      }
      at += length;
    }
    std::memmove(buffer.data(), buffer.data() + at, filled - at);
    filled -= at;
    if (count == 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("no reply");
    const ssize_t n = ::recv(fd, buffer.data() + filled, buffer.size() - filled, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    filled += static_cast<std::size_t>(n);
  }
}

void report(benchmark::State& state, double cpu) {
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
  state.counters["paths"] = static_cast<double>(state.range(0));
}

void reportMemory(benchmark::State& state, double bytes, const char* name) {
  state.counters[name] = benchmark::Counter(bytes / 1e6 / static_cast<double>(state.iterations()));
}

// The library: a list subscribe on a new session.
void BM_SessionSubscribeList(benchmark::State& state) {
  Fixture& f = fixture(state);
  const std::vector<NodePath> paths(f.names.begin(), f.names.end());
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = newSession(f.port);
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

// The multi-node reads the library makes of the devices before their first
// subscribe, as path lists.
std::vector<std::string> deviceInfoReads(int paths) {
  std::vector<std::string> devices;
  for (int d = 0; d < (paths + 7) / 8; ++d) devices.push_back("dev" + std::to_string(2345 + d));
  std::vector<std::string> reads;
  for (qorvex::PathExpressionList& read : qorvex::ClientSession::deviceInfoReads(devices))
    reads.push_back(read.joined());
  return reads;
}

// The baseline: every subscribe request in one write, then every reply read;
// with `withInfo`, the devices' information read in the same write.
void bareSubscribeList(benchmark::State& state, bool withInfo) {
  Fixture& f = fixture(state);
  const std::vector<std::string> reads = withInfo ? deviceInfoReads(f.paths) : std::vector<std::string>{};
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<sim::test::RawClient>(f.port);
    client->hello();
    Replies replies;
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    sim::test::Bytes requests;
    std::uint16_t reference = 1;
    for (const std::string& read : reads) {
      const auto frame =
          sim::test::RawClient::frame(kMsgGetNodes, reference++, sim::test::Body().str(read).u32(0).bytes);
      requests.insert(requests.end(), frame.begin(), frame.end());
    }
    for (const std::string& name : f.names) {
      const auto frame = sim::test::RawClient::frame(kMsgSubscribe, reference++, sim::test::Body().str(name).bytes);
      requests.insert(requests.end(), frame.begin(), frame.end());
    }
    client->sendRaw(requests);
    replies.read(client->fd(), static_cast<std::size_t>(reference - 1));
    cpu += threadCpuSeconds() - start;
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
  report(state, cpu);
}

void BM_BareSubscribeList(benchmark::State& state) { bareSubscribeList(state, false); }
void BM_BareSubscribeListWithInfo(benchmark::State& state) { bareSubscribeList(state, true); }

// The library: one subscribe a path, the data kept for a later poll.
void BM_SessionSubscribeEach(benchmark::State& state) {
  Fixture& f = fixture(state);
  const std::vector<NodePath> paths(f.names.begin(), f.names.end());
  double cpu = 0;
  double grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = newSession(f.port);
    const double before = residentBytes();
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    for (const NodePath& path : paths) session->subscribe(path);
    cpu += threadCpuSeconds() - start;
    state.PauseTiming();
    grown += residentBytes() - before;
    session.reset();
    state.ResumeTiming();
  }
  report(state, cpu);
  reportMemory(state, grown, "rss_MB");
}

// The baseline: one request, its reply, the next; stream data kept.
void BM_BareSubscribeEach(benchmark::State& state) {
  Fixture& f = fixture(state);
  double cpu = 0;
  double kept = 0;
  double grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<sim::test::RawClient>(f.port);
    client->hello();
    std::vector<std::uint8_t> data;
    Replies replies;
    const double before = residentBytes();
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    std::uint16_t reference = 1;
    for (const std::string& name : f.names) {
      client->send(kMsgSubscribe, reference++, sim::test::Body().str(name).bytes);
      replies.read(client->fd(), 1, &data);
    }
    cpu += threadCpuSeconds() - start;
    state.PauseTiming();
    grown += residentBytes() - before;
    kept += static_cast<double>(data.size());
    client.reset();
    data = {};
    state.ResumeTiming();
  }
  report(state, cpu);
  reportMemory(state, grown, "rss_MB");
  reportMemory(state, kept, "data_MB");
}

void listArgs(benchmark::internal::Benchmark* b) {
  for (int streaming : {0, 1})
    for (int n : {10, 100, 1000}) b->Args({n, streaming});
  b->ArgNames({"paths", "streaming"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SessionSubscribeList)->Apply(listArgs);
BENCHMARK(BM_BareSubscribeList)->Apply(listArgs);
BENCHMARK(BM_BareSubscribeListWithInfo)->Apply(listArgs);
BENCHMARK(BM_SessionSubscribeEach)->Apply(listArgs);
BENCHMARK(BM_BareSubscribeEach)->Apply(listArgs);
