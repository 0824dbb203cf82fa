#include "io/protocol/session/broker/client/auto_connection.hpp"

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace qorvex {

AutoConnection::AutoConnection(std::unique_ptr<ClientConnectionFactory> factory)
    : factory_(std::move(factory)),
      first_(factory_->makeClientConnection(ServerKind::binmsg)),
      inner_(first_.get()),
      connectTimeout_(BinmsgTimeouts{}.hello) {}

AutoConnection::AutoConnection(std::unique_ptr<ClientConnectionFactory> factory,
                               std::unique_ptr<ClientConnection> inner)
    : factory_(std::move(factory)),
      first_(std::move(inner)),
      inner_(first_.get()),
      connectTimeout_(BinmsgTimeouts{}.hello) {}

AutoConnection::~AutoConnection() = default;

std::unique_ptr<ClientConnection> AutoConnection::clone() const {
  auto copy = std::make_unique<AutoConnection>(factory_->clone(), first_->clone());
  if (broker_) {
    copy->broker_ = broker_->clone();
    copy->inner_ = copy->broker_.get();
  }
  copy->setConnectTimeout(connectTimeout_);
  return copy;
}

void AutoConnection::setConnectTimeout(std::chrono::milliseconds total) {
  connectTimeout_ = total;
  if (auto* binmsg = dynamic_cast<BinmsgConnection*>(first_.get())) {
    BinmsgTimeouts timeouts = binmsg->timeouts();
    timeouts.connect = std::min(timeouts.connect, total);
    timeouts.hello = std::min(timeouts.hello, total);
    binmsg->setTimeouts(timeouts);
  }
}

void AutoConnection::connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) {
  std::optional<ClientException> first;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + connectTimeout_;
  // A broker of an earlier fallback goes: kept in place, it would be the only
  // protocol tried from now on, and a binmsg server could never be reached again.
  inner_ = first_.get();
  if (broker_) {
    broker_->disconnect();
    broker_.reset();
  }
  try {
    inner_->connect(host, port, apiLevel);
    return;
  } catch (const ApiLevelException&) {
    // Refused before any socket: no other protocol would take the level either.
    throw;
  } catch (const ClientException& e) {
    first.emplace(e);
    QX_LOG(debug) << "Attempt to connect to " << host << ":" << port
                  << " using the binmsg protocol failed. Attempting with the capnp protocol";
  }
  // The broker gets what is left of the one time-out. An orchestrator sends
  // its banner as soon as it accepts, so a peer silent all that time is none.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const bool probed = left > std::chrono::milliseconds::zero();
  if (!probed) {
    QX_LOG(debug) << "No time left to try " << host << ":" << port << " with the capnp protocol.";
  } else {
    try {
      broker_ = factory_->makeClientConnection(ServerKind::broker);
      inner_ = broker_.get();
      auto* adapter = dynamic_cast<BlockingConnectionAdapter*>(inner_);
      const auto bound = adapter ? adapter->timeout() : left;
      if (adapter) adapter->setTimeout(std::min(bound, left));
      try {
        inner_->connect(host, port, apiLevel);
      } catch (...) {
        if (adapter) adapter->setTimeout(bound);
        throw;
      }
      if (adapter) adapter->setTimeout(bound);
      return;
    } catch (const QXException& e) {
      QX_LOG(debug) << "Connection to " << host << ":" << port
                    << " failed with both the capnp and binmsg protocol. Reason: " << describeException(e);
    }
  }
  // Until a connect succeeds, calls meet the unconnected binmsg connection
  // and say that the session is not connected.
  inner_ = first_.get();
  broker_.reset();
  // A plain ClientException with the binmsg failure's message and code. A
  // peer that timed the binmsg wait out may have been probed for a broker
  // too: the message states the whole attempt, not the first wait.
  std::string message = first->message();
  if (first->code() == ApiTimeoutException().code()) {
    const auto total =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    message += std::string(probed ? " No broker answered on that port either; the" : " The") + " attempt took " +
               std::to_string(total.count()) + " ms in all.";
  }
  QX_THROW(ClientException(PlainMessage{message}, first->code()));
}

}  // namespace qorvex
