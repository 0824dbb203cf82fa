#pragma once
// A client session to the simulated server whose protocol and get waits are
// cut to a few seconds, so a missing reply fails a test quickly.
#include <chrono>
#include <cstdint>
#include <memory>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex::test {

inline std::unique_ptr<ClientSession> connectShortWaitSession(const simserver::SimServer& server,
                                                              std::uint32_t apiLevel) {
  using namespace std::chrono_literals;
  auto connection = std::make_unique<BinmsgConnection>();
  BinmsgTimeouts timeouts;
  timeouts.reply = 2000ms;
  timeouts.sync = 5000ms;
  timeouts.echo = 5000ms;
  connection->setTimeouts(timeouts);
  auto session = std::make_unique<ClientSession>("127.0.0.1", server.port(), std::move(connection), apiLevel);
  SessionTimeouts waits;
  waits.getIdleMs = 300;
  waits.getOverallMs = 3000;
  session->setTimeouts(waits);
  session->connect();
  return session;
}

}  // namespace qorvex::test
