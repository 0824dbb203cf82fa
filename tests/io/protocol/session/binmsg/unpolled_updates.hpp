#pragma once
// A binmsg connection with few receive buffers to the simulated server, run
// as its own program, subscribed to a node that every set of it updates: the
// updates wait in the receive queue while nobody polls.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "support/child_program.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qorvex::test {

struct UnpolledUpdates {
  explicit UnpolledUpdates(std::size_t receiveBuffers)
      : server(SIMSERVER_PROGRAM, {"--port", "0", "--speed", "0"}) {
    using namespace std::chrono_literals;
    const auto port = static_cast<std::uint16_t>(std::stoul("0" + server.readLine()));
    if (port == 0) throw std::runtime_error("the simulated server did not start");
    connection.setReceiveBuffers(receiveBuffers);
    BinmsgTimeouts t;
    t.reply = 5000ms;
    t.sync = 5000ms;
    connection.setTimeouts(t);
    connection.connect("127.0.0.1", port, 6);
    connection.subscribe(path);
  }

  ChildProgram server;
  BinmsgConnection connection;
  const NodePath path{"/dev2345/system/sim/double"};
};

}  // namespace qorvex::test
#endif
