#pragma once
// The simulated data server the sweeper's tests run against, the client
// sessions that reach it, a bounded wait for what the module reports, and the
// set of all of them an end-to-end sweep test holds.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "modules/sweeper/sweeper.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "threading/exception_carrier.hpp"

namespace qorvex::test {

// A started server on 127.0.0.1 (a free port) holding the given devices.
// speed: device seconds per wall-clock second; 0 stops the device clock.
inline std::unique_ptr<simserver::SimServer> startSimServer(double speed, std::vector<simserver::DeviceSpec> devices) {
  simserver::ServerOptions options;
  options.speed = speed;
  options.model.devices = std::move(devices);
  auto server = std::make_unique<simserver::SimServer>(options);
  server->start();
  return server;
}

// A session of API level 6, connected to the server.
inline std::unique_ptr<ClientSession> connectSession(const simserver::SimServer& server) {
  auto session = std::make_unique<ClientSession>("127.0.0.1", server.port(), std::make_unique<BinmsgConnection>(), 6);
  session->connect();
  return session;
}

// What an end-to-end sweep needs: the server, a session for direct node
// access (device), the sweeper's own session and the sweeper saving below a
// fresh directory. Whatever was opened is closed in reverse order.
struct SimSweeperRig {
  SimSweeperRig() = default;
  SimSweeperRig(const SimSweeperRig&) = delete;
  SimSweeperRig& operator=(const SimSweeperRig&) = delete;
  ~SimSweeperRig() {
    if (sweeper) sweeper->join();
    sweeper.reset();
    if (session) session->disconnect();
    if (device) device->disconnect();
  }

  // The sweeper on its own session to the running server, started.
  void startSweeper() {
    session = connectSession(*server);
    sweeper = Sweeper::makeShared(carrier, *session, dir.str(), "");
    sweeper->start();
  }

  // The module reports its end only through finished(): asked until a deadline.
  bool waitFinished(std::chrono::seconds limit) {
    return waitUntil([this] { return sweeper->finished(); }, limit);
  }

  TempDir dir;
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<Sweeper> sweeper;
};

}  // namespace qorvex::test
