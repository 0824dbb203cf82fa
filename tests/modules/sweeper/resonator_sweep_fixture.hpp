#pragma once
// The fixture of the sweeper's end-to-end tests: a simulated lock-in, a
// session for direct node access and a sweeper configured over the resonator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "modules/sweeper/sweeper.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "simserver/instrument.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

namespace qorvex::test {

// A frequency sweep over the simulated resonator (100 kHz, Q 50) of a Varn
// lock-in whose device clock runs 20 times faster than the wall clock.
class ResonatorSweepTest : public ::testing::Test {
protected:
  ResonatorSweepTest() {
    simserver::ServerOptions options;
    options.speed = 20;
    options.model.devices = {simserver::makeDevice("VarnLI", "dev2345")};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    device = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    device->connect();
    device->setInt(NodePath("/dev2345/demods/0/enable"), 1);
    device->setDouble(NodePath("/dev2345/demods/0/rate"), 2000);
    session = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    session->connect();
    sweeper = Sweeper::makeShared(carrier, *session, dir.str(), "");
    sweeper->start();
    sweeper->setString("device", "dev2345");
    sweeper->setDouble("start", 90e3);
    sweeper->setDouble("stop", 110e3);
    sweeper->setInt("samplecount", 21);
    sweeper->setDouble("averaging/tc", 0);
    sweeper->setDouble("averaging/time", 0);
    sweeper->setInt("averaging/sample", 3);
    sweeper->setInt("bandwidthcontrol", 1);
    sweeper->setDouble("bandwidth", 200);
    sweeper->setDouble("settling/inaccuracy", 0.001);
    sweeper->subscribe("/dev2345/demods/0/sample");
  }
  ~ResonatorSweepTest() override {
    sweeper->join();
    sweeper.reset();
    session->disconnect();
    device->disconnect();
  }

  // The module reports its end only through finished(): asked until a deadline.
  bool waitFinished(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!sweeper->finished()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  CoreSweeperWave lastWave(const CoreNodeTree& tree) {
    auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev2345/demods/0/sample"));
    return node.lastDataChunk().data.back();
  }

  test::TempDir dir;
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<Sweeper> sweeper;
};

}  // namespace qorvex::test
