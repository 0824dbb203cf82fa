// Session-level poll of 4 demodulators streaming at the simulated server's
// highest rate, beside the raw connection poll of the same stream (the
// baseline: events only, no decoding into node data). Each iteration lets
// the server produce 2 ms of device time (untimed), then polls until every
// sample of it has arrived. Reported: samples/s and the polling thread's
// CPU time per sample; sample loss fails the run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/sim_server.hpp"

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

BENCHMARK(BM_ConnectionPollBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SessionPoll4Demods)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
