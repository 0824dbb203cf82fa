#pragma once
// One orchestrator in front of two Cap'n Proto kernels and a binmsg server,
// the devices spread over them, and broker connections to it made as the
// session's factory makes them.
#if __has_include("simserver/capnp_orchestrator.hpp")
#include "io/protocol/session/broker/client/broker_connection.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "io/protocol/session/client/client_connection_factory.hpp"
#include "simserver/capnp_kernel.hpp"
#include "simserver/capnp_orchestrator.hpp"
#include "simserver/sim_server.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qorvex::test {

class BrokerRig : public ::testing::Test {
protected:
  // dev4567 on kernel A, dev2345 on kernel B (capnp), dev3456 on the binmsg
  // server; uids ascend A, B, binmsg. The orchestrator's own kernel is A.
  static constexpr const char* kDeviceA = "dev4567";
  static constexpr const char* kDeviceB = "dev2345";
  static constexpr const char* kBinmsgDevice = "dev3456";

  ~BrokerRig() noexcept override {}

  void SetUp() override {
    // One model per kernel: a kernel lists only the devices it serves.
    serverA = startServer("BriskLI", kDeviceA);
    serverB = startServer("VarnLI", kDeviceB);
    server = startServer("VarnLI", kBinmsgDevice);
    kernelA = startKernel(*serverA, kDeviceA, 0);
    kernelB = startKernel(*serverB, kDeviceB, 0);
    entryA = entry(kernelA->port(), 0x10, true);
    entryB = entry(kernelB->port(), 0x20, true);
    binmsgEntry = entry(server->port(), 0x30, false);
    orchestrator = std::make_unique<simserver::CapnpOrchestrator>(
        std::map<std::string, simserver::KernelEntry>{
            {"DEV4567", entryA}, {"DEV2345", entryB}, {"DEV3456", binmsgEntry}},
        entryA);
  }

  void TearDown() override {
    sessions.clear();
    orchestrator.reset();
    kernelA.reset();
    kernelB.reset();
    server.reset();
    serverA.reset();
    serverB.reset();
  }

  static std::unique_ptr<simserver::SimServer> startServer(const std::string& type, const std::string& device) {
    simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {simserver::makeDevice(type, device)};
    auto server = std::make_unique<simserver::SimServer>(options);
    server->start();
    return server;
  }
  void advance(double seconds) {
    for (auto* s : {serverA.get(), serverB.get(), server.get()}) s->advance(seconds);
  }

  static std::unique_ptr<simserver::CapnpKernel> startKernel(simserver::SimServer& model, const std::string& device,
                                                           std::uint16_t port) {
    simserver::KernelOptions o;
    o.devices = {device};
    o.port = port;
    return std::make_unique<simserver::CapnpKernel>(model, o);
  }
  static simserver::KernelEntry entry(std::uint16_t port, std::uint8_t uid, bool capnp) {
    simserver::KernelEntry e;
    e.port = port;
    e.capnp = capnp;
    e.uid[0] = uid;
    return e;
  }

  // A broker connection on the factory's loop, connected to the orchestrator.
  BlockingConnectionAdapter& connect(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000),
                                     ApiLevel level = 6) {
    BrokerClientConnection* raw = nullptr;
    executor().execute([&] {
      auto broker = std::make_unique<BrokerClientConnection>(executor().ioProvider().network(),
                                                             executor().ioProvider().timer());
      raw = broker.get();
      brokers.push_back(raw);
      sessions.push_back(std::make_unique<BlockingConnectionAdapter>(executor(), std::move(broker), timeout));
    });
    sessions.back()->connect("127.0.0.1", orchestrator->port(), level);
    return *sessions.back();
  }
  // Runs `f` with the broker of the last connection, on its loop.
  template <typename F>
  auto onLoop(F&& f) {
    return executor().execute([&] { return f(*brokers.back()->broker()); });
  }

  kj_asio::AnyExecutor& executor() {
    if (!executor_) executor_.emplace(factory.ioContextThread());
    return *executor_;
  }

  MainClientConnectionFactory factory;
  std::optional<kj_asio::AnyExecutor> executor_;
  std::unique_ptr<simserver::SimServer> serverA, serverB;
  std::unique_ptr<simserver::SimServer> server;  // the binmsg kernel
  std::unique_ptr<simserver::CapnpKernel> kernelA;
  std::unique_ptr<simserver::CapnpKernel> kernelB;
  simserver::KernelEntry entryA, entryB, binmsgEntry;
  std::unique_ptr<simserver::CapnpOrchestrator> orchestrator;
  std::vector<BrokerClientConnection*> brokers;
  std::vector<std::unique_ptr<BlockingConnectionAdapter>> sessions;
};

}  // namespace qorvex::test
#endif
