// Session-level poll of 4 demodulators streaming at the simulated server's
// highest rate, beside the raw connection poll of the same stream (the
// baseline: events only, no decoding into node data). Each iteration lets
// the server produce 2 ms of device time (untimed), then polls until every
// sample of it has arrived. Reported: samples/s and the polling thread's
// CPU time per sample; sample loss fails the run.
//
// The path benchmarks stream 1 to 1000 demodulators (VarnLI devices of 8
// each) at 16 samples per event and put 10 events of every path into one
// poll's tree (one poll for a recording time, and one poll call an event);
// the CPU time per event should not grow with the path count.
// Their baseline is a plain receiver of the same frames (CReceiverPaths): its
// own socket, one reused buffer, a hash lookup of each event's path and the
// records copied into that path's columns. Figures per event and per byte.
#include <benchmark/benchmark.h>
#include <qorvex/qxapi.h>
#include <poll.h>
#include <sys/socket.h>

#include <time.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/sim_server.hpp"
#include "c_receiver_paths.hpp"

namespace {

using qorvex::NodePath;
constexpr double kStepSeconds = 0.002;
constexpr int kDemods = 4;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

struct Bench {
  Bench() {
    qorvex::simserver::ServerOptions options;
    options.speed = 0;  // device time moves only when the benchmark says so
    server = std::make_unique<qorvex::simserver::SimServer>(options);
    server->start();
    session = std::make_unique<qorvex::ClientSession>("127.0.0.1", server->port(),
                                                      std::make_unique<qorvex::BinmsgConnection>(), 6);
    session->connect();
    for (int d = 0; d < kDemods; ++d) {
      const std::string base = "/dev2345/demods/" + std::to_string(d) + "/";
      session->setInt(NodePath(base + "enable"), 1);
      rate = session->syncSetDouble(NodePath(base + "rate"), 1e9);  // clamped to the highest rate
      session->subscribe(NodePath(base + "sample"));
    }
    session->sync();
    perStep = static_cast<std::uint64_t>(std::floor(rate * kStepSeconds)) * kDemods;
  }

  std::unique_ptr<qorvex::simserver::SimServer> server;
  std::unique_ptr<qorvex::ClientSession> session;
  double rate = 0;
  std::uint64_t perStep = 0;
};

Bench& bench() {
  static Bench b;
  return b;
}

void report(benchmark::State& state, std::uint64_t samples, double cpu) {
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["cpu_ns/sample"] = samples == 0 ? 0 : cpu * 1e9 / static_cast<double>(samples);
  state.counters["rate/demod"] = bench().rate;
}

// Baseline: the raw events of the same stream, counted, not decoded.
void BM_ConnectionPollBaseline(benchmark::State& state) {
  Bench& b = bench();
  auto event = std::make_unique<QXEvent>();
  std::uint64_t samples = 0;
  double cpu = 0;
  std::int64_t backlog = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.server->advance(kStepSeconds);
    backlog += static_cast<std::int64_t>(b.perStep);
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    while (backlog > kDemods) {
      b.session->pollEventRaw(*event, 100);
      if (event->valueType == 0) throw std::runtime_error("stream stalled");
      if (event->valueType == 3) {
        backlog -= event->count;
        samples += event->count;
      }
    }
    cpu += threadCpuSeconds() - start;
  }
  report(state, samples, cpu);
}

// The session-level poll: events decoded, checked for loss and appended to
// node data of each demodulator.
void BM_SessionPoll4Demods(benchmark::State& state) {
  Bench& b = bench();
  std::uint64_t samples = 0;
  double cpu = 0;
  std::int64_t backlog = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.server->advance(kStepSeconds);
    backlog += static_cast<std::int64_t>(b.perStep);
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    while (backlog > kDemods) {
      const qorvex::CoreNodeTree tree = b.session->poll(0, 100, qorvex::kPollFlagDetect);
      if (tree.empty()) throw std::runtime_error("stream stalled");
      for (const auto& [path, node] : tree) {
        const auto* demod = dynamic_cast<const qorvex::qxData<qorvex::CoreDemodSample>*>(node.get());
        if (demod == nullptr) continue;
        for (const auto& chunk : demod->chunks) {
          if (chunk->dataloss) state.SkipWithError("sample loss");
          backlog -= static_cast<std::int64_t>(chunk->data.size());
          samples += chunk->data.size();
        }
      }
    }
    cpu += threadCpuSeconds() - start;
  }
  report(state, samples, cpu);
}

// A server of eight-demodulator devices, enough for N paths, whose clock
// goes at the pace its reader reads.
std::unique_ptr<qorvex::simserver::SimServer> startPathsServer(int paths) {
  qorvex::simserver::ServerOptions options;
  options.speed = 0;
  for (int d = 0; d < (paths + 7) / 8; ++d)
    options.model.devices.push_back(qorvex::simserver::makeDevice("VarnLI", "dev" + std::to_string(2345 + d)));
  auto server = std::make_unique<qorvex::simserver::SimServer>(options);
  server->start();
  return server;
}

// N demodulator paths at 16 samples per path and event; one iteration is
// one poll of 10 events per path.
class PathsBench {
public:
  static constexpr double kEventSeconds = 0.001;
  static constexpr std::uint64_t kPeriod = 112500;  // ticks of 1.8 GHz: 16 kSa/s, 16 samples per event
  static constexpr int kEventsPerPoll = 10;

  explicit PathsBench(int paths) : paths_(paths) {
    server = startPathsServer(paths);
    session = std::make_unique<qorvex::ClientSession>("127.0.0.1", server->port(),
                                                      std::make_unique<qorvex::BinmsgConnection>(), 6);
    session->connect();
    for (int i = 0; i < paths; ++i) {
      const std::string base = qorvex::bench::demodBasePath(i);
      session->setInt(NodePath(base + "enable"), 1);
      session->syncSetDouble(NodePath(base + "rate"), 1.8e9 / kPeriod);
      session->subscribe(NodePath(base + "sample"));
    }
    session->sync();
  }
  // Produces one poll's worth of events (untimed by the caller).
  std::uint64_t produce() {
    for (int e = 0; e < kEventsPerPoll; ++e) server->advance(kEventSeconds);
    return static_cast<std::uint64_t>(paths_) * kEventsPerPoll * 16;
  }
  int paths() const { return paths_; }

  std::unique_ptr<qorvex::simserver::SimServer> server;
  std::unique_ptr<qorvex::ClientSession> session;

private:
  int paths_;
};

PathsBench& pathsBench(int paths) {
  static std::unique_ptr<PathsBench> b;
  if (!b || b->paths() != paths) {
    b.reset();
    b = std::make_unique<PathsBench>(paths);
  }
  return *b;
}

// Bytes of one demodulator event of `paths` paths as framed on the wire:
// frame header, value type, count, path and 16 records of 64 bytes.
double eventBytes(int paths) {
  const std::string path = "/dev" + std::to_string(2345 + (paths - 1) / 8) + "/demods/" + std::to_string((paths - 1) % 8) + "/sample";
  return 12.0 + 8.0 + static_cast<double>(path.size()) + 16.0 * 64.0;
}

void reportEvents(benchmark::State& state, std::uint64_t events, std::uint64_t samples, double cpu) {
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["cpu_ns/event"] = events == 0 ? 0 : cpu * 1e9 / static_cast<double>(events);
  state.counters["cpu_ns/byte"] =
      events == 0 ? 0 : cpu * 1e9 / (static_cast<double>(events) * eventBytes(static_cast<int>(state.range(0))));
}

// Baseline: the raw events of the same streams.
void BM_ConnectionPollPaths(benchmark::State& state) {
  PathsBench& b = pathsBench(static_cast<int>(state.range(0)));
  auto event = std::make_unique<QXEvent>();
  std::uint64_t events = 0;
  std::uint64_t samples = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::int64_t backlog = static_cast<std::int64_t>(b.produce());
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    while (backlog > 0) {
      b.session->pollEventRaw(*event, 100);
      if (event->valueType == 0) throw std::runtime_error("stream stalled");
      if (event->valueType != 3) continue;
      backlog -= event->count;
      samples += event->count;
      ++events;
    }
    cpu += threadCpuSeconds() - start;
  }
  reportEvents(state, events, samples, cpu);
}

// Checks one iteration's tree: every sample there, none lost.
void checkPathsTree(benchmark::State& state, const qorvex::CoreNodeTree& tree, std::uint64_t expected) {
  std::uint64_t got = 0;
  for (const auto& [path, node] : tree) {
    const auto& demod = static_cast<const qorvex::qxData<qorvex::CoreDemodSample>&>(*node);
    for (const auto& chunk : demod.chunks) {
      if (chunk->dataloss) state.SkipWithError("sample loss");
      got += chunk->data.size();
    }
  }
  if (got != expected) throw std::runtime_error("stream stalled");
}

// One poll's tree per iteration: `poll` fills it with the iteration's events
// and returns the CPU seconds they took.
template <typename Poll>
void runPathsRow(benchmark::State& state, Poll poll) {
  PathsBench& b = pathsBench(static_cast<int>(state.range(0)));
  const std::uint64_t expectedEvents = static_cast<std::uint64_t>(b.paths()) * PathsBench::kEventsPerPoll;
  std::uint64_t events = 0;
  std::uint64_t samples = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t expected = b.produce();
    state.ResumeTiming();
    qorvex::CoreNodeTree tree;
    cpu += poll(*b.session, tree, expectedEvents);
    checkPathsTree(state, tree, expected);
    samples += expected;
    events += expectedEvents;
  }
  reportEvents(state, events, samples, cpu);
}

// Polled as the library's own poll does: for a recording time, in which 10
// events of every path are decoded, checked for loss and appended to that
// path's node. The recording time leaves room for every event (a poll that
// still missed some goes on into the same tree); the CPU time counted ends
// with the last event's append, not with the wait for more data that fills
// the rest of the recording time.
void BM_SessionPollPaths(benchmark::State& state) {
  runPathsRow(state, [](qorvex::ClientSession& session, qorvex::CoreNodeTree& tree, std::uint64_t expectedEvents) {
    const double seconds = 0.001 + 4e-6 * static_cast<double>(expectedEvents);
    std::uint64_t polled = 0;
    double lastAppend = 0;
    const qorvex::PollAppendObserver count = [&](qorvex::CoreNodeTree::value_type&) {
      if (++polled == expectedEvents) lastAppend = threadCpuSeconds();
    };
    const double start = threadCpuSeconds();
    while (polled < expectedEvents) session.pollAndAppend(seconds, 1, tree, qorvex::kPollFlagDetect, &count);
    return lastAppend - start;
  });
}

// The same with one poll call for every event: each call starts a new pass
// over the tree, so each event looks its node up.
void BM_SessionPollEachEventPaths(benchmark::State& state) {
  runPathsRow(state, [](qorvex::ClientSession& session, qorvex::CoreNodeTree& tree, std::uint64_t expectedEvents) {
    const double start = threadCpuSeconds();
    for (std::uint64_t e = 0; e < expectedEvents; ++e) session.pollAndAppend(0, 100, tree, qorvex::kPollFlagDetect);
    return threadCpuSeconds() - start;
  });
}

// The plain receiver of the same streams, on a connection of its own to the
// same kind of server.
struct CReceiverBench {
  explicit CReceiverBench(int paths)
      : server(startPathsServer(paths)), receiver(server->port(), paths, 1.8e9 / PathsBench::kPeriod) {}
  std::unique_ptr<qorvex::simserver::SimServer> server;
  qorvex::bench::CReceiverPaths receiver;
};

void BM_CReceiverPaths(benchmark::State& state) {
  static std::unique_ptr<CReceiverBench> b;
  if (!b || b->receiver.paths() != state.range(0)) {
    b.reset();
    b = std::make_unique<CReceiverBench>(static_cast<int>(state.range(0)));
  }
  std::uint64_t events = 0;
  std::uint64_t samples = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int e = 0; e < PathsBench::kEventsPerPoll; ++e) b->server->advance(PathsBench::kEventSeconds);
    const std::uint64_t expected = static_cast<std::uint64_t>(b->receiver.paths()) * PathsBench::kEventsPerPoll * 16;
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    events += b->receiver.receive(expected);
    cpu += threadCpuSeconds() - start;
    samples += expected;
  }
  reportEvents(state, events, samples, cpu);
}

// The streaming shape of many slow paths against one fast one: 2 MSa/s in
// all, shared by N paths, in frames of 24 samples, 100 ms of device time a
// poll round. The C library's poll (qxAPIPollDataEx, one event a call) is
// measured beside the plain receiver of the same frames, each on a server of
// its own; the figure is the polling thread's CPU time per sample.
struct ShapeOfStream {
  static constexpr double kTotalRate = 2e6;
  static constexpr std::uint64_t kFrameSamples = 24;
  static constexpr double kRoundSeconds = 0.1;
  static constexpr double kClockbase = 1.8e9;  // VarnLI

  explicit ShapeOfStream(int paths) : paths(paths) {}
  double pathRate() const { return kTotalRate / paths; }
  // Device time of one frame of every path; a whole number of ticks.
  double frameSeconds() const { return static_cast<double>(kFrameSamples) / pathRate(); }
  int framesPerRound() const { return std::max(1, static_cast<int>(std::lround(kRoundSeconds / frameSeconds()))); }
  std::uint64_t samplesPerRound() const {
    return static_cast<std::uint64_t>(framesPerRound()) * kFrameSamples * static_cast<std::uint64_t>(paths);
  }
  // Produces one round's frames (untimed by the caller).
  void produce(qorvex::simserver::SimServer& server) const {
    for (int f = 0; f < framesPerRound(); ++f) server.advance(frameSeconds());
  }
  std::string demodBase(int i) const {
    return "/dev" + std::to_string(2345 + i / 8) + "/demods/" + std::to_string(i % 8) + "/";
  }
  // Sets every path's rate on `port` (the streams already subscribed there
  // follow: the node tree is the server's).
  void setRates(std::uint16_t port) const {
    qorvex::ClientSession setter("127.0.0.1", port, std::make_unique<qorvex::BinmsgConnection>(), 6);
    setter.connect();
    for (int i = 0; i < paths; ++i) {
      const double applied = setter.syncSetDouble(NodePath(demodBase(i) + "rate"), pathRate());
      if (std::abs(applied - pathRate()) > 1e-6 * pathRate()) throw std::runtime_error("rate not applied exactly");
    }
    setter.sync();
    setter.disconnect();
  }

  int paths;
};

void reportShape(benchmark::State& state, std::uint64_t samples, double cpu) {
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["cpu_ns/sample"] = samples == 0 ? 0 : cpu * 1e9 / static_cast<double>(samples);
}

void checkCode(int code, const char* what) {
  if (code != 0) throw std::runtime_error(std::string(what) + " failed with code " + std::to_string(code));
}

// The C library's poll: its own connection and server, one event per call.
class CApiShapeClient {
public:
  explicit CApiShapeClient(int paths) : shape(paths), event_(qxAPIAllocateEventEx()) {
    server = startPathsServer(paths);
    checkCode(qxAPIInit(&conn_), "qxAPIInit");
    checkCode(qxAPIConnectEx(conn_, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), "qxAPIConnectEx");
    for (int i = 0; i < paths; ++i) {
      const std::string base = shape.demodBase(i);
      checkCode(qxAPISetValueI(conn_, (base + "enable").c_str(), 1), "enable");
      double rate = shape.pathRate();
      checkCode(qxAPISyncSetValueD(conn_, (base + "rate").c_str(), &rate), "rate");
      checkCode(qxAPISubscribe(conn_, (base + "sample").c_str()), "subscribe");
    }
    checkCode(qxAPISync(conn_), "sync");
  }
  ~CApiShapeClient() {
    qxAPIDisconnect(conn_);
    qxAPIDestroy(conn_);
    qxAPIDeallocateEventEx(event_);
  }
  // Polls until `samples` demodulator samples have arrived; each event goes
  // to `take`.
  void receive(std::uint64_t samples) {
    receive(samples, [](const QXEvent&) {});
  }
  template <typename Take>
  void receive(std::uint64_t samples, Take&& take) {
    while (samples > 0) {
      checkCode(qxAPIPollDataEx(conn_, event_, 5000), "qxAPIPollDataEx");
      if (event_->valueType == 0) throw std::runtime_error("C API stream stalled");
      if (event_->valueType != QX_VALUE_TYPE_DEMOD_SAMPLE) continue;
      take(*event_);
      samples -= std::min<std::uint64_t>(samples, event_->count);
    }
  }

  ShapeOfStream shape;
  std::unique_ptr<qorvex::simserver::SimServer> server;

private:
  QXConnectionProxy* conn_ = nullptr;
  QXEvent* event_;
};

// The C library's poll as a C program uses it: beside the poll, what the
// plain receiver does with each event (a hash lookup of its path, the
// records copied into that path's columns).
class CApiColumnsShapeClient : public CApiShapeClient {
public:
  explicit CApiColumnsShapeClient(int paths) : CApiShapeClient(paths) {
    for (int i = 0; i < paths; ++i) {
      std::string path = shape.demodBase(i) + "sample";
      for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      columns_.try_emplace(path);  // the C library hands paths over upper-cased
    }
  }
  void receive(std::uint64_t samples) {
    for (auto& [path, columns] : columns_) columns.clear();
    CApiShapeClient::receive(samples, [this](const QXEvent& event) { copy(event); });
  }

private:
  // The plain receiver's own append: an event's records have the wire's
  // layout, so both rows do the same work per event.
  void copy(const QXEvent& event) {
    static_assert(sizeof(QXDemodSample) == 64);
    const auto found = columns_.find(std::string_view(event.path));
    if (found == columns_.end()) throw std::runtime_error("unknown path");
    qorvex::bench::CReceiverPaths::appendRecords(
        found->second, reinterpret_cast<const std::uint8_t*>(event.value.demodSample), event.count);
  }

  std::unordered_map<std::string, qorvex::bench::CReceiverPaths::Columns, qorvex::TextHash, std::equal_to<>> columns_;
};

// The plain receiver of the same frames.
struct CReceiverShapeClient {
  explicit CReceiverShapeClient(int paths) : shape(paths), receiver(paths) { shape.setRates(receiver.server->port()); }
  void receive(std::uint64_t samples) { receiver.receiver.receive(samples); }
  ShapeOfStream shape;
  CReceiverBench receiver;
  qorvex::simserver::SimServer& server() { return *receiver.server; }
};

// The plain receiver with what one call an event costs the C library by its
// record's contract alone, to read the C poll's rows against: the event's own
// copy of the path (upper-cased) and values, the handle's reader lock and the
// session lock (threads may share a handle), and a clock reading (each poll
// restarts the period after which unpolled data is dropped). Then, with
// `kColumns`, the C user's own work, as in CApiColumnsShapeClient; without,
// it reads beside the C poll alone (CApiShapeClient).
template <bool kColumns>
struct CContractShapeClientOf {
  explicit CContractShapeClientOf(int paths) : shape(paths), receiver(paths), event_(qxAPIAllocateEventEx()) {
    shape.setRates(receiver.server->port());
    for (int i = 0; i < paths; ++i) {
      std::string path = shape.demodBase(i) + "sample";
      for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      columns_.try_emplace(path);
    }
  }
  ~CContractShapeClientOf() { qxAPIDeallocateEventEx(event_); }
  void receive(std::uint64_t samples) {
    for (auto& [path, columns] : columns_) columns.clear();
    receiver.receiver.receiveEach(samples, [this](std::string_view path, const std::uint8_t* records,
                                                  std::uint32_t count) {
      {
        const std::shared_lock handle(handleCalls_);
        const std::lock_guard session(sessionLock_);
        lastPoll_ = std::chrono::steady_clock::now();
        event_->valueType = QX_VALUE_TYPE_DEMOD_SAMPLE;
        event_->count = count;
        std::size_t n = 0;
        for (const char c : path) event_->path[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        event_->path[n] = '\0';
        event_->value.untyped = event_->data;
        std::memcpy(event_->data, records, std::size_t{64} * count);
      }
      if (!kColumns) return;
      const auto found = columns_.find(std::string_view(event_->path));
      if (found == columns_.end()) throw std::runtime_error("unknown path");
      qorvex::bench::CReceiverPaths::appendRecords(
          found->second, reinterpret_cast<const std::uint8_t*>(event_->value.demodSample), event_->count);
    });
  }
  ShapeOfStream shape;
  CReceiverBench receiver;
  qorvex::simserver::SimServer& server() { return *receiver.server; }

private:
  QXEvent* event_;
  std::shared_mutex handleCalls_;
  std::recursive_mutex sessionLock_;
  std::chrono::steady_clock::time_point lastPoll_;
  std::unordered_map<std::string, qorvex::bench::CReceiverPaths::Columns, qorvex::TextHash, std::equal_to<>> columns_;
};

using CContractShapeClient = CContractShapeClientOf<true>;
// The same without the C user's columns, to read beside the poll alone.
using CContractPollShapeClient = CContractShapeClientOf<false>;

qorvex::simserver::SimServer& serverOf(CApiShapeClient& c) { return *c.server; }
template <bool kColumns>
qorvex::simserver::SimServer& serverOf(CContractShapeClientOf<kColumns>& c) {
  return c.server();
}
qorvex::simserver::SimServer& serverOf(CReceiverShapeClient& c) { return c.server(); }
qorvex::simserver::SimServer& serverOf(CApiColumnsShapeClient& c) { return *c.server; }

// One client of each kind and path count is kept across repetitions, so
// that interleaved rows do not rebuild their servers.
template <typename Client>
Client& shapeClient(int paths) {
  static std::map<int, std::unique_ptr<Client>> clients;
  auto& client = clients[paths];
  if (!client) client = std::make_unique<Client>(paths);
  return *client;
}

// A round of a simulated row lets the server produce its samples untimed;
// a real-time row takes them as the server produces them (in its own slices
// and frames), so that the waits for data are part of the cost.
template <typename Client, bool kRealTime = false>
void runShapeRow(benchmark::State& state) {
  Client& client = shapeClient<Client>(static_cast<int>(state.range(0)));
  const std::uint64_t expected = client.shape.samplesPerRound();
  std::uint64_t samples = 0;
  double cpu = 0;
  if (kRealTime) serverOf(client).setSpeed(1);
  for (auto _ : state) {
    if (!kRealTime) {
      state.PauseTiming();
      client.shape.produce(serverOf(client));
      state.ResumeTiming();
    }
    const double start = threadCpuSeconds();
    client.receive(expected);
    cpu += threadCpuSeconds() - start;
    samples += expected;
  }
  if (kRealTime) serverOf(client).setSpeed(0);
  reportShape(state, samples, cpu);
}

void BM_CApiPollShape(benchmark::State& state) { runShapeRow<CApiShapeClient>(state); }
void BM_CApiPollColumnsShape(benchmark::State& state) { runShapeRow<CApiColumnsShapeClient>(state); }
void BM_CReceiverShape(benchmark::State& state) { runShapeRow<CReceiverShapeClient>(state); }
void BM_CContractShape(benchmark::State& state) { runShapeRow<CContractShapeClient>(state); }
void BM_CContractPollShape(benchmark::State& state) { runShapeRow<CContractPollShapeClient>(state); }

void BM_CApiPollRealTimeShape(benchmark::State& state) { runShapeRow<CApiShapeClient, true>(state); }
void BM_CApiPollColumnsRealTimeShape(benchmark::State& state) {
  runShapeRow<CApiColumnsShapeClient, true>(state);
}
void BM_CReceiverRealTimeShape(benchmark::State& state) { runShapeRow<CReceiverShapeClient, true>(state); }

BENCHMARK(BM_ConnectionPollBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SessionPoll4Demods)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConnectionPollPaths)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CReceiverPaths)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionPollPaths)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionPollEachEventPaths)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Run them alternating: --benchmark_filter=Shape --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N.
BENCHMARK(BM_CApiPollShape)->Arg(1)->Arg(64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CApiPollColumnsShape)->Arg(1)->Arg(64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CReceiverShape)->Arg(1)->Arg(64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CContractShape)->Arg(1)->Arg(64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CContractPollShape)->Arg(1)->Arg(64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CApiPollRealTimeShape)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CApiPollColumnsRealTimeShape)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CReceiverRealTimeShape)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
