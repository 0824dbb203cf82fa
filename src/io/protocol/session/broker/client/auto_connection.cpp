#include "io/protocol/session/broker/client/auto_connection.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <chrono>

namespace qorvex {

AutoConnection::AutoConnection(std::unique_ptr<ClientConnectionFactory> factory)
    : factory_(std::move(factory)), inner_(factory_->makeClientConnection(ServerKind::binmsg)) {}

AutoConnection::AutoConnection(std::unique_ptr<ClientConnectionFactory> factory,
                               std::unique_ptr<ClientConnection> inner)
    : factory_(std::move(factory)), inner_(std::move(inner)) {}

AutoConnection::~AutoConnection() = default;

std::unique_ptr<ClientConnection> AutoConnection::clone() const {
  return std::make_unique<AutoConnection>(factory_->clone(), inner_->clone());
}

void AutoConnection::connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) {
  std::optional<ClientException> first;
  const auto start = std::chrono::steady_clock::now();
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
  try {
    inner_ = factory_->makeClientConnection(ServerKind::broker);
    inner_->connect(host, port, apiLevel);
    return;
  } catch (const QXException& e) {
    QX_LOG(debug) << "Connection to " << host << ":" << port
                  << " failed with both the capnp and binmsg protocol. Reason: " << describeException(e);
  }
  // A plain ClientException with the binmsg failure's message and code. A
  // peer that timed the binmsg wait out was then probed for a broker with a
  // wait of its own: the message states the whole attempt, not the first wait.
  std::string message = first->message();
  if (first->code() == ApiTimeoutException().code()) {
    const auto total =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    message += " No broker answered on that port either; the attempt took " + std::to_string(total.count()) +
               " ms in all.";
  }
  QX_THROW(ClientException(PlainMessage{message}, first->code()));
}

}  // namespace qorvex
