#include "io/protocol/session/client/client_connection_factory.hpp"

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/broker/client/auto_connection.hpp"
#include "io/protocol/session/broker/client/broker_connection.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/any_executor.hpp"
#include "utils/kj/kj_io_context_thread.hpp"
#include "utils/kj/kj_terminating_exception_handler.hpp"

namespace qorvex {

std::unique_ptr<ClientConnectionFactory> ClientConnectionFactory::clone() const {
  QX_THROW(QXException("This connection factory cannot be cloned."));
}

std::unique_ptr<ClientConnection> ClientConnectionFactory::makeClientConnection(WireProtocol protocol) {
  switch (protocol) {
    case WireProtocol::binmsg: return makeClientConnection(ServerKind::binmsg);
    case WireProtocol::capnp: return makeClientConnection(ServerKind::broker);
  }
  QX_THROW(QXException("Cannot create connection. Unknown wire protocol."));
}

MainClientConnectionFactory::MainClientConnectionFactory() : slot_(std::make_shared<ThreadSlot>()) {}

MainClientConnectionFactory::MainClientConnectionFactory(ThreadOwner thread) : MainClientConnectionFactory() {
  slot_->thread = std::move(thread);
}

std::unique_ptr<ClientConnectionFactory> MainClientConnectionFactory::clone() const {
  return std::unique_ptr<ClientConnectionFactory>(new MainClientConnectionFactory(slot_));
}

auto MainClientConnectionFactory::ioContextThread() -> ThreadOwner {
  const std::lock_guard lock(slot_->mutex);
  ThreadOwner& thread = slot_->thread;
  if (!thread || !thread->get() || (*thread)->isStopped())
    thread = kj_asio::makeKjIoContextThread("capnp_conn", &kj_asio::KjTerminatingExceptionHandler::instance());
  return thread;
}

kj_asio::ExecutorOption MainClientConnectionFactory::makeExecutorOption() {
  QX_LOG(trace) << "Connection will run in a separate thread";
  return kj_asio::ExecutorOption(ioContextThread());
}

std::unique_ptr<ClientConnection> MainClientConnectionFactory::makeBlockingBrokerConnection(
    kj_asio::ExecutorOption option) {
  kj_asio::AnyExecutor executor(std::move(option));
  // The broker belongs to the loop: made there, as it is used and destroyed there.
  std::unique_ptr<AsyncClientConnection> broker;
  executor.execute([&]() {
    kj_asio::IoProvider& io = executor.ioProvider();
    broker = std::make_unique<BrokerClientConnection>(io.network(), io.timer());
  });
  return std::make_unique<BlockingConnectionAdapter>(std::move(executor), std::move(broker),
                                                     BlockingConnectionAdapter::kDefaultTimeout);
}

std::unique_ptr<ClientConnection> MainClientConnectionFactory::makeClientConnection(WireProtocol protocol) {
  switch (protocol) {
    case WireProtocol::binmsg:
      QX_LOG(trace) << "Will create a new binmsg connection";
      return std::make_unique<BinmsgConnection>();
    case WireProtocol::capnp:
      QX_LOG(trace) << "Will create a new capnp connection";
      return makeBlockingBrokerConnection(makeExecutorOption());
  }
  QX_THROW(QXException("Cannot create connection. Unknown wire protocol."));
}

std::unique_ptr<ClientConnection> MainClientConnectionFactory::makeClientConnection(ServerKind kind) {
  switch (kind) {
    case ServerKind::automatic:
      QX_LOG(trace) << "Will create a new auto connection";
      return std::make_unique<AutoConnection>(clone());
    case ServerKind::binmsg: return makeClientConnection(WireProtocol::binmsg);
    case ServerKind::broker:
      QX_LOG(trace) << "Will create a new broker connection";
      return makeBlockingBrokerConnection(makeExecutorOption());
  }
  QX_THROW(QXException("Cannot create connection. Unknown server kind."));
}

}  // namespace qorvex
