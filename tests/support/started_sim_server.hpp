// A simulated server started on 127.0.0.1 on a port the system chooses, with
// its device clock stopped, so that no sample comes unless a test asks.
#pragma once

#include <memory>

#include "simserver/sim_server.hpp"

namespace qorvex::test {

inline std::unique_ptr<simserver::SimServer> startedSimServer() {
  simserver::ServerOptions options;
  options.speed = 0;
  auto server = std::make_unique<simserver::SimServer>(options);
  server->start();
  return server;
}

}  // namespace qorvex::test
