#pragma once
// A Cap'n Proto connection to the simulated kernel, on an event-loop thread of
// its own, reached through the blocking adapter as the library's synchronous
// layers reach it. The kernel streams into a fair queue on the same loop.
#if __has_include("simserver/capnp_kernel.hpp")
#include "io/protocol/session/capnp/client/capnp_connection.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "io/protocol/session/client-async/fair_queue.hpp"
#include "simserver/capnp_kernel.hpp"
#include "simserver/sim_server.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qorvex::test {

class KernelFixture : public ::testing::Test {
protected:
  static constexpr const char* kDevice = "dev4567";

  void start(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {simserver::makeDevice("BriskLI", kDevice), simserver::makeDevice("VarnLI", "dev2345")};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    simserver::KernelOptions kernelOptions;
    kernelOptions.devices = {kDevice, "dev2345"};
    kernel = std::make_unique<simserver::CapnpKernel>(*server, kernelOptions);
    executor.execute(
        [this] { queue = std::make_unique<FairQueue>(executor.ioProvider().timer(), FairQueue::kBrokerBytesPerPath); });
    auto capnp =
        std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue);
    async = capnp.get();
    connection = std::make_unique<BlockingConnectionAdapter>(executor, std::move(capnp), timeout);
    connection->connect("127.0.0.1", kernel->port(), 6);
  }

  void TearDown() override {
    connection.reset();
    if (queue) executor.execute([this] { queue.reset(); });
    kernel.reset();
    server.reset();
  }

  // One poll of the fair queue, at most `timeout`.
  utils::ts::ExceptionOr<void> poll(std::chrono::milliseconds timeout) {
    return executor.execute([&] { return queue->populate(*event, timeout); });
  }

  // Runs an operation of the asynchronous connection on the loop and waits.
  template <typename F>
  auto onLoop(F&& f) {
    return executor.execute([&] { return f(*async); });
  }

  threading::ExceptionCarrier carrier{8};
  std::shared_ptr<threading::RunnableOwner<kj_asio::KjIoContextThread>> owner =
      kj_asio::makeKjIoContextThread("capnp_conn", &carrier, 5000);
  kj_asio::AnyExecutor executor{owner};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<simserver::CapnpKernel> kernel;
  std::unique_ptr<FairQueue> queue;
  CapnProtoConnection* async = nullptr;
  std::unique_ptr<BlockingConnectionAdapter> connection;
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
};

}  // namespace qorvex::test
#endif
