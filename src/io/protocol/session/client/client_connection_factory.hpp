#pragma once
// Where sessions get their synchronous connections: by wire protocol, or by
// server kind, the automatic kind trying binmsg first and falling back to a
// broker over the orchestrator. The main factory owns the one event-loop
// thread ("capnp_conn") on which every broker connection made by it and its
// clones runs, started when the first of them is made.
#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"
#include "io/protocol/session/client_connection.hpp"
#include "threading/runnable_owner.hpp"
#include "utils/kj/async_behavior.hpp"

#include <memory>
#include <mutex>

namespace qorvex {

namespace kj_asio {
class KjIoContextThread;
}

enum class ServerKind : int { automatic = 0, binmsg = 1, broker = 2 };

class ClientConnectionFactory {
public:
  virtual ~ClientConnectionFactory() = default;
  // A factory sharing this one's connection thread.
  virtual std::unique_ptr<ClientConnectionFactory> clone() const;
  // Unconnected connections. Binmsg gives a binmsg connection, capnp a broker
  // connection: the orchestrator decides which kernels serve the session.
  virtual std::unique_ptr<ClientConnection> makeClientConnection(WireProtocol protocol);
  virtual std::unique_ptr<ClientConnection> makeClientConnection(ServerKind kind) = 0;
};

class MainClientConnectionFactory final : public ClientConnectionFactory {
public:
  using ThreadOwner = std::shared_ptr<threading::RunnableOwner<kj_asio::KjIoContextThread>>;

  MainClientConnectionFactory();
  explicit MainClientConnectionFactory(ThreadOwner thread);

  std::unique_ptr<ClientConnectionFactory> clone() const override;
  std::unique_ptr<ClientConnection> makeClientConnection(WireProtocol protocol) override;
  std::unique_ptr<ClientConnection> makeClientConnection(ServerKind kind) override;

  // The connection thread, started when there is none (or it has ended).
  ThreadOwner ioContextThread();

private:
  kj_asio::ExecutorOption makeExecutorOption();
  std::unique_ptr<ClientConnection> makeBlockingBrokerConnection(kj_asio::ExecutorOption option);

  // Shared with the clones, and filled on the first broker connection: a
  // thread reserves its stack and a malloc arena (72 MB of address space),
  // which a session that only ever speaks binmsg has no use for.
  struct ThreadSlot {
    std::mutex mutex;
    ThreadOwner thread;
  };
  explicit MainClientConnectionFactory(std::shared_ptr<ThreadSlot> slot) : slot_(std::move(slot)) {}

  std::shared_ptr<ThreadSlot> slot_;
};

}  // namespace qorvex
