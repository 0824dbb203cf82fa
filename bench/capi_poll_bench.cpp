// Poll throughput of the C library (qxAPIPollDataEx) beside the session-level
// poll of the same demodulator stream from the simulated server. Each
// iteration lets the server produce 20 ms of device time (untimed) and then
// polls until all of its samples have arrived.
#include <benchmark/benchmark.h>

#include <qorvex/qxapi.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "api/common/api_session.hpp"
#include "simserver/sim_server.hpp"

namespace {

constexpr double kStepSeconds = 0.02;
constexpr const char* kDevice = "dev2345";

std::unique_ptr<qorvex::simserver::SimServer> startServer() {
  qorvex::simserver::ServerOptions options;
  options.speed = 0;  // device time moves only when the benchmark says so
  auto server = std::make_unique<qorvex::simserver::SimServer>(options);
  server->start();
  return server;
}

// Drives both variants: configures a fast demodulator, subscribes, and
// counts what the polls deliver.
template <typename Client>
void runPollBenchmark(benchmark::State& state, Client& client, qorvex::simserver::SimServer& server) {
  const std::string base = std::string("/") + kDevice + "/demods/0/";
  client.setInt(base + "enable", 1);
  const double rate = client.syncSetDouble(base + "rate", 1e9);  // clamped to the device's highest rate
  client.subscribe(base + "sample");
  client.sync();
  client.drain();
  const auto perStep = static_cast<std::uint64_t>(std::floor(rate * kStepSeconds));
  std::uint64_t events = 0;
  std::uint64_t samples = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server.advance(kStepSeconds);
    state.ResumeTiming();
    std::uint64_t got = 0;
    while (got + 2 < perStep) {  // the last sample or two may fall in the next step
      const std::uint64_t n = client.pollOnce(1000);
      if (n == 0) break;
      got += n;
      ++events;
    }
    samples += got;
    bytes += got * sizeof(QXDemodSample);
  }
  client.unsubscribe(base + "sample");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void check(int code, const char* what) {
  if (code != 0) throw std::runtime_error(std::string(what) + " failed with code " + std::to_string(code));
}

class CClient {
public:
  explicit CClient(std::uint16_t port) : event_(qxAPIAllocateEventEx()) {
    check(qxAPIInit(&conn_), "qxAPIInit");
    check(qxAPIConnectEx(conn_, "127.0.0.1", port, QX_API_LEVEL_6, nullptr), "qxAPIConnectEx");
  }
  ~CClient() {
    qxAPIDisconnect(conn_);
    qxAPIDestroy(conn_);
    qxAPIDeallocateEventEx(event_);
  }
  void setInt(const std::string& path, long long value) { check(qxAPISetValueI(conn_, path.c_str(), value), "set"); }
  double syncSetDouble(const std::string& path, double value) {
    check(qxAPISyncSetValueD(conn_, path.c_str(), &value), "sync set");
    return value;
  }
  void subscribe(const std::string& path) { check(qxAPISubscribe(conn_, path.c_str()), "subscribe"); }
  void unsubscribe(const std::string& path) { check(qxAPIUnSubscribe(conn_, path.c_str()), "unsubscribe"); }
  void sync() { check(qxAPISync(conn_), "sync"); }
  void drain() {
    while (pollOnce(0) != 0) {
    }
  }
  std::uint64_t pollOnce(unsigned int timeoutMs) {
    check(qxAPIPollDataEx(conn_, event_, timeoutMs), "poll");
    return event_->valueType == QX_VALUE_TYPE_DEMOD_SAMPLE ? event_->count : 0;
  }

private:
  QXConnectionProxy* conn_ = nullptr;
  QXEvent* event_;
};

class SessionClient {
public:
  explicit SessionClient(std::uint16_t port) : event_(std::make_unique<QXEvent>()) {
    session_.initialize("127.0.0.1", port, 6, "");
    session_.connect();
  }
  ~SessionClient() { session_.disconnect(); }
  void setInt(const std::string& path, long long value) { session_.setInt(path, value); }
  double syncSetDouble(const std::string& path, double value) { return session_.syncSetDouble(path, value); }
  void subscribe(const std::string& path) { session_.subscribe(path); }
  void unsubscribe(const std::string& path) { session_.unsubscribe(path); }
  void sync() { session_.sync(); }
  void drain() {
    while (pollOnce(0) != 0) {
    }
  }
  std::uint64_t pollOnce(unsigned int timeoutMs) {
    session_.pollEventRaw(*event_, timeoutMs);
    return event_->valueType == QX_VALUE_TYPE_DEMOD_SAMPLE ? event_->count : 0;
  }

private:
  qorvex::ApiSession session_;
  std::unique_ptr<QXEvent> event_;
};

void BM_CApiPollDataEx(benchmark::State& state) {
  auto server = startServer();
  CClient client(server->port());
  runPollBenchmark(state, client, *server);
}
BENCHMARK(BM_CApiPollDataEx)->UseRealTime()->Iterations(200);

void BM_SessionPollBaseline(benchmark::State& state) {
  auto server = startServer();
  SessionClient client(server->port());
  runPollBenchmark(state, client, *server);
}
BENCHMARK(BM_SessionPollBaseline)->UseRealTime()->Iterations(200);

}  // namespace
