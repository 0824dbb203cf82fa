// The broker, each figure beside a baseline of the same run:
//  - listNodes fanned out over three Cap'n Proto kernels vs. the same listing
//    on one kernel through a bare connection (aim: within 1.5x), and vs. the
//    three listings one after another;
//  - a routed getDouble through the broker vs. the same call on a bare
//    CapnProtoConnection behind the blocking adapter (aim: within 1.2x);
//  - the routed getDouble with an interrupt check installed (the caller waits
//    in slices and asks it, as under Python) vs. the uncut wait above (aim:
//    no slower: the reply comes within the first slice).
#include "io/protocol/session/broker/client/broker_connection.hpp"
#include "io/protocol/session/capnp/client/capnp_connection.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "io/protocol/session/client-async/fair_queue.hpp"
#include "io/protocol/session/client/client_connection_factory.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include <benchmark/benchmark.h>

#if __has_include("simserver/capnp_orchestrator.hpp")
#include "simserver/capnp_kernel.hpp"
#include "simserver/capnp_orchestrator.hpp"
#include "simserver/sim_server.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qorvex;

const std::vector<std::string> kDevices{"dev4567", "dev2345", "dev3456"};

// Three kernels (one device each) behind an orchestrator; a broker session
// that has reached all three, and a bare connection to the first kernel.
struct Rig {
  Rig() {
    std::map<std::string, simserver::KernelEntry> table;
    for (std::size_t i = 0; i < kDevices.size(); ++i) {
      simserver::ServerOptions options;
      options.speed = 0;
      options.model.devices = {simserver::makeDevice(i == 0 ? "BriskLI" : "VarnLI", kDevices[i])};
      servers.push_back(std::make_unique<simserver::SimServer>(options));
      servers.back()->start();
      simserver::KernelOptions k;
      k.devices = {kDevices[i]};
      kernels.push_back(std::make_unique<simserver::CapnpKernel>(*servers.back(), k));
      simserver::KernelEntry entry;
      entry.port = kernels.back()->port();
      entry.uid[0] = static_cast<std::uint8_t>(i + 1);
      std::string serial = kDevices[i];
      for (auto& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      table[serial] = entry;
      if (i == 0) self = entry;
    }
    orchestrator = std::make_unique<simserver::CapnpOrchestrator>(table, self);
    broker = factory.makeClientConnection(ServerKind::broker);
    broker->connect("127.0.0.1", orchestrator->port(), 6);
    for (const auto& d : kDevices) broker->getDoubleData(NodePath("/" + d + "/system/sim/double"));
    kj_asio::AnyExecutor executor(factory.ioContextThread());
    executor.execute([&] {
      queue = std::make_unique<FairQueue>(executor.ioProvider().timer(), FairQueue::kBrokerBytesPerPath);
    });
    auto capnp = std::make_unique<CapnProtoConnection>(executor.ioProvider().network(),
                                                       executor.ioProvider().timer(), *queue);
    bare = std::make_unique<BlockingConnectionAdapter>(executor, std::move(capnp));
    bare->connect("127.0.0.1", kernels[0]->port(), 6);
    for (std::size_t i = 1; i < kernels.size(); ++i) {
      auto& other = others.emplace_back(std::make_unique<BlockingConnectionAdapter>(
          executor,
          std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue)));
      other->connect("127.0.0.1", kernels[i]->port(), 6);
    }
    queueExecutor.emplace(executor);
  }
  ~Rig() {
    others.clear();
    bare.reset();
    broker.reset();
    queueExecutor->execute([&] { queue.reset(); });
  }

  MainClientConnectionFactory factory;
  std::vector<std::unique_ptr<simserver::SimServer>> servers;
  std::vector<std::unique_ptr<simserver::CapnpKernel>> kernels;
  simserver::KernelEntry self;
  std::unique_ptr<simserver::CapnpOrchestrator> orchestrator;
  std::unique_ptr<ClientConnection> broker;
  std::unique_ptr<FairQueue> queue;
  std::optional<kj_asio::AnyExecutor> queueExecutor;
  std::unique_ptr<ClientConnection> bare;
  std::vector<std::unique_ptr<ClientConnection>> others;  // bare connections to the other kernels
};

Rig& rig() {
  static Rig instance;
  return instance;
}

void BM_ListNodesFannedOutOverThreeKernels(benchmark::State& state) {
  PathExpressionList paths = PathExpressionList::fromCommaSeparated("/dev*/system/sim/*");
  for (auto _ : state) benchmark::DoNotOptimize(rig().broker->listNodes(paths, 0));
}
BENCHMARK(BM_ListNodesFannedOutOverThreeKernels)->UseRealTime();

// Baseline: the same listing on one kernel.
void BM_ListNodesOnOneKernel(benchmark::State& state) {
  PathExpressionList paths = PathExpressionList::fromCommaSeparated("/dev*/system/sim/*");
  for (auto _ : state) benchmark::DoNotOptimize(rig().bare->listNodes(paths, 0));
}
BENCHMARK(BM_ListNodesOnOneKernel)->UseRealTime();

// Baseline: the same listing on each of the three kernels, one after another.
void BM_ListNodesOnThreeKernelsInTurn(benchmark::State& state) {
  PathExpressionList paths = PathExpressionList::fromCommaSeparated("/dev*/system/sim/*");
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig().bare->listNodes(paths, 0));
    for (auto& other : rig().others) benchmark::DoNotOptimize(other->listNodes(paths, 0));
  }
}
BENCHMARK(BM_ListNodesOnThreeKernelsInTurn)->UseRealTime();

void BM_RoutedGetDouble(benchmark::State& state) {
  const NodePath path("/dev4567/system/sim/double");
  for (auto _ : state) benchmark::DoNotOptimize(rig().broker->getDoubleData(path));
}
BENCHMARK(BM_RoutedGetDouble)->UseRealTime();

// An interrupt check that reads a flag, as an interpreter's signal check does.
std::atomic<bool> interruptWanted{false};
bool benchInterruptCheck() { return interruptWanted.load(std::memory_order_relaxed); }

void BM_RoutedGetDoubleSlicedWait(benchmark::State& state) {
  const NodePath path("/dev4567/system/sim/double");
  threading::setInterruptCheck(&benchInterruptCheck);
  for (auto _ : state) benchmark::DoNotOptimize(rig().broker->getDoubleData(path));
  threading::setInterruptCheck(nullptr);
}
BENCHMARK(BM_RoutedGetDoubleSlicedWait)->UseRealTime();

// Baseline: the same call on a bare Cap'n Proto connection.
void BM_BareGetDouble(benchmark::State& state) {
  const NodePath path("/dev4567/system/sim/double");
  for (auto _ : state) benchmark::DoNotOptimize(rig().bare->getDoubleData(path));
}
BENCHMARK(BM_BareGetDouble)->UseRealTime();

}  // namespace
#endif
