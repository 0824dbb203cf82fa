// The Cap'n Proto session client, each figure beside a baseline of the same
// run:
//  - fair queue push and poll per value, 1 path and 1000 paths, vs. copying
//    the same values into a std::deque;
//  - getDouble and sync setDouble round trips to the simulated kernel through
//    the blocking adapter, vs. the same over binmsg to the simulated server
//    and vs. one bare getValues call on the kernel's Session.
#include "io/protocol/capnp/common/banners.hpp"
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/capnp/client/capnp_connection.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "io/protocol/session/client-async/fair_queue.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include <benchmark/benchmark.h>
#include <capnp/message.h>
#include <kj/async-io.h>

#if __has_include("simserver/capnp_kernel.hpp")
#include "simserver/capnp_kernel.hpp"
#include "simserver/sim_server.hpp"
#define QORVEX_BENCH_KERNEL 1
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

// Every operator new of the process is counted: the allocations per call of
// the client and the simulated kernel together, a figure that, unlike the
// times, does not depend on the machine's load.
namespace {
std::atomic<std::uint64_t> newCalls{0};
// The calling thread's own share, read on the loop thread.
thread_local std::uint64_t threadNewCalls = 0;
}  // namespace

void* operator new(std::size_t size) {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  ++threadNewCalls;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined: at an inlined call site the compiler would pair new with free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace qorvex;
using namespace std::chrono_literals;

constexpr int kValuesPerRound = 4096;

// `kValuesPerRound` double values spread over `paths` paths.
struct Values {
  explicit Values(int paths) {
    for (int i = 0; i < kValuesPerRound; ++i) {
      auto& message = *messages.emplace_back(std::make_unique<capnp::MallocMessageBuilder>());
      auto v = message.initRoot<qorvex_capnp::AnnotatedValue>();
      v.initMetadata().setPath("/dev1/demods/" + std::to_string(i % paths) + "/sample");
      v.getMetadata().setTimestamp(static_cast<std::uint64_t>(i));
      v.initValue().setDouble(i);
      readers.push_back(v.asReader());
    }
  }
  std::vector<std::unique_ptr<capnp::MallocMessageBuilder>> messages;
  std::vector<qorvex_capnp::AnnotatedValue::Reader> readers;
};

void BM_FairQueuePushAndPoll(benchmark::State& state) {
  kj::AsyncIoContext io = kj::setupAsyncIo();
  Values values(static_cast<int>(state.range(0)));
  auto event = std::make_unique<QXEvent>();
  FairQueue queue(io.provider->getTimer(), FairQueue::kBrokerBytesPerPath);
  for (auto _ : state) {
    for (const auto& v : values.readers) queue.push(v);
    std::size_t polled = 0;
    while (polled < kValuesPerRound) {
      queue.populate(*event, 0ms).wait(io.waitScope).unwrap();
      polled += event->count;
    }
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerRound);
}
BENCHMARK(BM_FairQueuePushAndPoll)->Arg(1)->Arg(1000);

// Baseline: the same owned copies into one deque, taken out again.
void BM_DequeCopyBaseline(benchmark::State& state) {
  Values values(static_cast<int>(state.range(0)));
  std::deque<OwnedStreamValue> deque;
  for (auto _ : state) {
    for (const auto& v : values.readers) deque.emplace_back(v);
    while (!deque.empty()) {
      benchmark::DoNotOptimize(deque.front().reader().getValue().getDouble());
      deque.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerRound);
}
BENCHMARK(BM_DequeCopyBaseline)->Arg(1)->Arg(1000);

// The blocking adapter's deadline, set up and cancelled once per call: a
// timer joined with an operation that completes first, on a local loop.
void BM_DeadlinePerCall(benchmark::State& state) {
  kj::AsyncIoContext io = kj::setupAsyncIo();
  kj::Timer& timer = io.provider->getTimer();
  for (auto _ : state) {
    const kj::TimePoint deadline = kj::systemPreciseMonotonicClock().now() + 20 * kj::SECONDS;
    kj::Promise<int> operation = kj::evalLater([] { return 1; });
    benchmark::DoNotOptimize(operation.exclusiveJoin(timer.atTime(deadline).then([] { return 0; })).wait(io.waitScope));
  }
}
BENCHMARK(BM_DeadlinePerCall);

// Baseline: the same operation without the deadline.
void BM_NoDeadlineBaseline(benchmark::State& state) {
  kj::AsyncIoContext io = kj::setupAsyncIo();
  for (auto _ : state) {
    kj::Promise<int> operation = kj::evalLater([] { return 1; });
    benchmark::DoNotOptimize(operation.wait(io.waitScope));
  }
}
BENCHMARK(BM_NoDeadlineBaseline);

#ifdef QORVEX_BENCH_KERNEL
struct Servers {
  Servers() {
    simserver::ServerOptions options;
    options.speed = 0;
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    simserver::KernelOptions k;
    k.devices = {"dev2345"};
    kernel = std::make_unique<simserver::CapnpKernel>(*server, k);
    k.hopToServerThread = true;
    hoppingKernel = std::make_unique<simserver::CapnpKernel>(*server, k);
    executor.execute([this] {
      queue = std::make_unique<FairQueue>(executor.ioProvider().timer(), 1u << 20);
      hoppingQueue = std::make_unique<FairQueue>(executor.ioProvider().timer(), 1u << 20);
    });
    capnp = std::make_unique<BlockingConnectionAdapter>(
        executor,
        std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue));
    capnp->connect("127.0.0.1", kernel->port(), 6);
    hoppingCapnp = std::make_unique<BlockingConnectionAdapter>(
        executor, std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(),
                                                        *hoppingQueue));
    hoppingCapnp->connect("127.0.0.1", hoppingKernel->port(), 6);
    binmsg.connect("127.0.0.1", server->port(), 6);
  }
  ~Servers() {
    capnp.reset();
    hoppingCapnp.reset();
    executor.execute([this] {
      queue.reset();
      hoppingQueue.reset();
    });
  }
  threading::ExceptionCarrier carrier{8};
  std::shared_ptr<threading::RunnableOwner<kj_asio::KjIoContextThread>> owner =
      kj_asio::makeKjIoContextThread("capnp_conn", &carrier, 5000);
  kj_asio::AnyExecutor executor{owner};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<simserver::CapnpKernel> kernel;
  std::unique_ptr<FairQueue> queue;
  std::unique_ptr<BlockingConnectionAdapter> capnp;
  // Baseline: a kernel that visits the server's I/O thread on every call.
  std::unique_ptr<simserver::CapnpKernel> hoppingKernel;
  std::unique_ptr<FairQueue> hoppingQueue;
  std::unique_ptr<BlockingConnectionAdapter> hoppingCapnp;
  BinmsgConnection binmsg;
};

Servers& servers() {
  static Servers s;
  return s;
}

const NodePath kDouble("/dev2345/system/sim/double");

// What the connection's loop thread has used so far, read on that thread:
// CPU time, allocations, and the times it blocked (each a sleep and a wake-up).
struct LoopUsage {
  double cpuSeconds;
  std::uint64_t news;
  std::uint64_t blocks;
};

LoopUsage loopUsage(Servers& s) {
  return s.executor.execute([] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return LoopUsage{static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9, threadNewCalls,
                     static_cast<std::uint64_t>(r.ru_nvcsw)};
  });
}

// Adds the loop thread's CPU per iteration (its own work and its system
// calls) beside the wall time, which on a loaded machine is mostly waiting for
// threads to be woken; the allocations per iteration (all threads, and the
// loop thread's share); and how often per iteration the loop thread blocked.
class LoopCpuCounters {
public:
  explicit LoopCpuCounters(Servers& s) : servers_(s), before_(loopUsage(s)), newsBefore_(newCalls.load()) {}
  void report(benchmark::State& state) {
    const double news = static_cast<double>(newCalls.load() - newsBefore_);
    const LoopUsage after = loopUsage(servers_);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["loop_cpu_us"] = (after.cpuSeconds - before_.cpuSeconds) * 1e6 / iterations;
    state.counters["news"] = news / iterations;
    state.counters["loop_news"] = static_cast<double>(after.news - before_.news) / iterations;
    state.counters["loop_blocks"] = static_cast<double>(after.blocks - before_.blocks) / iterations;
  }

private:
  Servers& servers_;
  LoopUsage before_;
  std::uint64_t newsBefore_;
};

template <typename Call>
void timeWithLoopCpu(benchmark::State& state, Call call) {
  auto& s = servers();
  LoopCpuCounters cpu(s);
  for (auto _ : state) call(s);
  cpu.report(state);
}

void BM_GetDoubleCapnp(benchmark::State& state) {
  timeWithLoopCpu(state, [](Servers& s) { benchmark::DoNotOptimize(s.capnp->getDoubleData(kDouble)); });
}
BENCHMARK(BM_GetDoubleCapnp)->UseRealTime();

void BM_GetDoubleCapnpHoppingKernel(benchmark::State& state) {
  auto& s = servers();
  for (auto _ : state) benchmark::DoNotOptimize(s.hoppingCapnp->getDoubleData(kDouble));
}
BENCHMARK(BM_GetDoubleCapnpHoppingKernel)->UseRealTime();

void BM_GetDoubleBinmsg(benchmark::State& state) {
  auto& s = servers();
  for (auto _ : state) benchmark::DoNotOptimize(s.binmsg.getDoubleData(kDouble));
}
BENCHMARK(BM_GetDoubleBinmsg)->UseRealTime();

void BM_SyncSetDoubleCapnp(benchmark::State& state) {
  timeWithLoopCpu(state,
                  [](Servers& s) { benchmark::DoNotOptimize(s.capnp->setDoubleData(kDouble, 2.5, SetValueMode::sync)); });
}
BENCHMARK(BM_SyncSetDoubleCapnp)->UseRealTime();

void BM_SyncSetDoubleCapnpHoppingKernel(benchmark::State& state) {
  auto& s = servers();
  for (auto _ : state)
    benchmark::DoNotOptimize(s.hoppingCapnp->setDoubleData(kDouble, 2.5, SetValueMode::sync));
}
BENCHMARK(BM_SyncSetDoubleCapnpHoppingKernel)->UseRealTime();

void BM_SyncSetDoubleBinmsg(benchmark::State& state) {
  auto& s = servers();
  for (auto _ : state) benchmark::DoNotOptimize(s.binmsg.setDoubleData(kDouble, 2.5, SetValueMode::sync));
}
BENCHMARK(BM_SyncSetDoubleBinmsg)->UseRealTime();

// Baseline: posting nothing to the connection's loop and waiting for it.
void BM_LoopHop(benchmark::State& state) {
  timeWithLoopCpu(state, [](Servers& s) { s.executor.execute([] {}); });
}
BENCHMARK(BM_LoopHop)->UseRealTime();

// Baseline: a visit of the simulated server's I/O thread, as every kernel call makes.
void BM_ServerThreadHop(benchmark::State& state) {
  auto& s = servers();
  for (auto _ : state) s.server->withModel([](simserver::ServerModel&) {});
}
BENCHMARK(BM_ServerThreadHop)->UseRealTime();

// Baseline: a visit of the simulated server's I/O thread from the connection's loop.
void BM_ServerThreadHopFromLoop(benchmark::State& state) {
  auto& s = servers();
  for (auto _ : state) s.executor.execute([&] { s.server->withModel([](simserver::ServerModel&) {}); });
}
BENCHMARK(BM_ServerThreadHopFromLoop)->UseRealTime();

// One bare call per iteration on the kernel's Session, made by `call` on the
// loop itself: the round trip without the connection's own work.
template <typename Call>
void bareCalls(benchmark::State& state, Call call) {
  auto& s = servers();
  std::unique_ptr<kj_asio::RpcClient> client;
  s.executor.execute([&] {
    return kj_asio::RpcClient::launch(s.executor.ioProvider().network(), "127.0.0.1", s.kernel->port(),
                                      kernelReaderOptions(), kBannerLength)
        .then([&](std::unique_ptr<kj_asio::RpcClient>&& c) { client = std::move(c); });
  });
  std::unique_ptr<qorvex_capnp::Session::Client> session;
  s.executor.execute([&] {
    session = std::make_unique<qorvex_capnp::Session::Client>(client->bootstrap().castAs<qorvex_capnp::Session>());
  });
  LoopCpuCounters cpu(s);
  for (auto _ : state) s.executor.execute([&] { return call(*session); });
  cpu.report(state);
  s.executor.execute([&] {
    session.reset();
    client.reset();
  });
}

// The bare calls: one getValues; the listing a set makes of its path; and
// the three calls of a sync set (listing, set, read-back) in turn.
kj::Promise<void> bareGetValues(qorvex_capnp::Session::Client& session) {
  auto request = session.getValuesRequest();
  request.initPaths(1).set(0, kDouble.str());
  return request.send().ignoreResult();
}

auto listingRequest(qorvex_capnp::Session::Client& session) {
  auto request = session.listNodesRequest();
  request.setPathExpression(kDouble.str());
  request.setFlags(14);
  request.initClient(16);
  return request;
}

kj::Promise<void> bareSyncSetCalls(qorvex_capnp::Session::Client& session) {
  return listingRequest(session).send().then([&session](auto&&) {
    auto set = session.setValueRequest();
    set.setPath(kDouble.str());
    set.initValue().setDouble(2.5);
    set.setMode(qorvex_capnp::Mode::SYNC);
    return set.send().then([&session](auto&&) { return bareGetValues(session); });
  });
}

// Baseline: one getValues call.
void BM_BareCapnpCall(benchmark::State& state) { bareCalls(state, bareGetValues); }
BENCHMARK(BM_BareCapnpCall)->UseRealTime();

void BM_BareCapnpCallWithoutModel(benchmark::State& state) {
  bareCalls(state, [](qorvex_capnp::Session::Client& session) {
    return session.disconnectDeviceRequest().send().ignoreResult();
  });
}
BENCHMARK(BM_BareCapnpCallWithoutModel)->UseRealTime();

// Baseline: the listing a set makes of its path.
void BM_BareCapnpListing(benchmark::State& state) {
  bareCalls(state, [](qorvex_capnp::Session::Client& session) { return listingRequest(session).send().ignoreResult(); });
}
BENCHMARK(BM_BareCapnpListing)->UseRealTime();

// Baseline: the three calls of a sync set, all on the loop, with one hand-off
// from the caller.
void BM_BareCapnpSyncSetCalls(benchmark::State& state) { bareCalls(state, bareSyncSetCalls); }
BENCHMARK(BM_BareCapnpSyncSetCalls)->UseRealTime();

// The strictest baseline: the calling thread runs an event loop of its own
// and waits on it, so no other client thread is woken at all; only the
// kernel's thread answers. This is what a single-threaded program that owns
// its loop would pay per call.
template <typename Call>
void ownLoopCalls(benchmark::State& state, Call call) {
  auto& s = servers();
  auto io = kj::setupAsyncIo();
  auto client = kj_asio::RpcClient::launch(io.provider->getNetwork(), "127.0.0.1", s.kernel->port(),
                                           kernelReaderOptions(), kBannerLength)
                    .wait(io.waitScope);
  auto session = client->bootstrap().castAs<qorvex_capnp::Session>();
  for (auto _ : state) call(session).wait(io.waitScope);
}

void BM_BareCapnpCallOwnLoop(benchmark::State& state) { ownLoopCalls(state, bareGetValues); }
BENCHMARK(BM_BareCapnpCallOwnLoop)->UseRealTime();

void BM_BareCapnpSyncSetCallsOwnLoop(benchmark::State& state) { ownLoopCalls(state, bareSyncSetCalls); }
BENCHMARK(BM_BareCapnpSyncSetCallsOwnLoop)->UseRealTime();

// A full-rate BriskLI demodulator stream, polled for a while: through the
// fair queue that the kernel streams into, and over binmsg as the baseline.
struct StreamServers {
  StreamServers() {
    simserver::ServerOptions options;
    options.speed = 1;
    options.model.devices = {simserver::makeDevice("BriskLI", "dev4567")};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    simserver::KernelOptions k;
    k.devices = {"dev4567"};
    kernel = std::make_unique<simserver::CapnpKernel>(*server, k);
    executor.execute(
        [this] { queue = std::make_unique<FairQueue>(executor.ioProvider().timer(), FairQueue::kBrokerBytesPerPath); });
    capnp = std::make_unique<BlockingConnectionAdapter>(
        executor,
        std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue));
    capnp->connect("127.0.0.1", kernel->port(), 6);
    binmsg.connect("127.0.0.1", server->port(), 6);
    capnp->setDoubleData(NodePath("/dev4567/demods/0/rate"), 1.6e6, SetValueMode::sync);
    capnp->setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  }
  ~StreamServers() {
    capnp.reset();
    executor.execute([this] { queue.reset(); });
  }
  threading::ExceptionCarrier carrier{8};
  std::shared_ptr<threading::RunnableOwner<kj_asio::KjIoContextThread>> owner =
      kj_asio::makeKjIoContextThread("capnp_conn", &carrier, 5000);
  kj_asio::AnyExecutor executor{owner};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<simserver::CapnpKernel> kernel;
  std::unique_ptr<FairQueue> queue;
  std::unique_ptr<BlockingConnectionAdapter> capnp;
  BinmsgConnection binmsg;
};

const NodePath kSample("/dev4567/demods/0/sample");
constexpr std::size_t kSampleBytes = 16;  // one (x, y) pair of the vector

// Bytes of (x, y) pairs in the event: a vector block's element count times 8.
std::size_t sampleBytes(const QXEvent& event) {
  if (event.valueType != QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR) return 0;
  std::uint32_t elements = 0;
  std::memcpy(&elements, event.data + 32, sizeof(elements));
  return elements * 8;
}

void BM_StreamCapnp(benchmark::State& state) {
  StreamServers s;
  s.capnp->subscribe(kSample);
  auto event = std::make_unique<QXEvent>();
  std::size_t bytes = 0;
  for (auto _ : state) {
    s.executor.execute([&] { return s.queue->populate(*event, 100ms); }).unwrap();
    bytes += sampleBytes(*event);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(bytes / kSampleBytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamCapnp)->UseRealTime()->MinTime(2);

void BM_StreamBinmsg(benchmark::State& state) {
  StreamServers s;
  s.binmsg.subscribe(kSample);
  auto event = std::make_unique<QXEvent>();
  std::size_t bytes = 0;
  for (auto _ : state) {
    s.binmsg.poll(*event, 100);
    // Binmsg delivers the vector in frames: each event one block of it.
    bytes += sampleBytes(*event);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(bytes / kSampleBytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamBinmsg)->UseRealTime()->MinTime(2);
#endif

}  // namespace
