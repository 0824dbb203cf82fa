#pragma once
// An API session on a simulated server over 127.0.0.1, with the protocol's
// waits shortened.
#include <chrono>
#include <memory>

#include "api/common/api_session.hpp"
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex::test {

class ShortWaitConnections final : public ClientConnectionFactory {
public:
  std::unique_ptr<ClientConnection> makeClientConnection(ServerKind) override {
    using namespace std::chrono_literals;
    auto connection = std::make_unique<BinmsgConnection>();
    BinmsgTimeouts timeouts;
    timeouts.connect = 2000ms;
    timeouts.hello = 2000ms;
    timeouts.reply = 2000ms;
    timeouts.device = 2000ms;
    timeouts.sync = 5000ms;
    connection->setTimeouts(timeouts);
    return connection;
  }
};

class SimSessionFixture {
protected:
  void startServer(simserver::ServerOptions options = {}) {
    options.speed = 0;
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
  }
  void open(ApiSession& session, int apiLevel = 6, std::shared_ptr<SessionModuleFactory> modules = nullptr) {
    session.initialize("127.0.0.1", server->port(), apiLevel, "", std::make_unique<ShortWaitConnections>(),
                       std::move(modules));
  }

  std::unique_ptr<simserver::SimServer> server;
};

}  // namespace qorvex::test
