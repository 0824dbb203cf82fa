#pragma once
// The PID advisor on a simulated server: the server with a Varn device and a
// Tolm device that has the PID and PLL options, a session for direct node
// access, and the advisor on its own session.
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "modules/factory/core_module_factory.hpp"
#include "modules/factory/core_module_type.hpp"
#include "modules/pid-advisor/pid_advisor.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "simserver/message_types.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorvex::test {

inline constexpr const char* varnDevice = "dev2345";
inline constexpr const char* tolmDevice = "dev1234";

struct PidAdvisorFixture : ::testing::Test {
  TempDir dir{"qorvex-pid"};
  threading::ExceptionCarrier carrier{16};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<PidAdvisor> advisor;

  // speed: device seconds per wall-clock second (streams need a running clock).
  void startServer(double speed = 1.0) {
    simserver::ServerOptions options;
    options.speed = speed;
    auto tolm = simserver::makeDevice("TolmLI", tolmDevice);
    tolm.options = "MF\nPID\nPLL";
    options.model.devices = {simserver::makeDevice("VarnLI", varnDevice), tolm};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    device = connect();
    session = connect();
    advisor = std::dynamic_pointer_cast<PidAdvisor>(
        createCoreModule(pidAdvisorModuleType, carrier, *session, dir.str(), ""));
    ASSERT_TRUE(advisor);
  }

  std::unique_ptr<ClientSession> connect() {
    auto s = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    s->connect();
    return s;
  }

  void TearDown() override {
    if (advisor) {
      advisor->stop();
      advisor->join();
    }
    advisor.reset();
    if (session) session->disconnect();
    if (device) device->disconnect();
  }

  // Asks until `done` holds; false after `limit`.
  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return waitUntil(done, limit);
  }

  double deviceDouble(const std::string& path) { return device->getDouble(NodePath(path)); }

  CoreAdvisorWave wave(const std::string& name) {
    const auto tree = advisor->get(name);
    EXPECT_EQ(tree.size(), 1u);
    const auto node = std::dynamic_pointer_cast<qxData<CoreAdvisorWave>>(tree.begin()->second);
    EXPECT_TRUE(node);
    return node->lastDataChunk().data.back();
  }

  // Double sets the server received for a path, in order.
  std::vector<double> setsOf(const std::string& path) {
    std::vector<double> values;
    for (const auto& e : server->journal().entries())
      if (e.type == simserver::msg::setDouble && e.path == path) values.push_back(std::stod(e.value));
    return values;
  }

  // Sets `calculate` and waits for its publication; false on time-out.
  bool calculate() {
    advisor->setInt("calculate", 1);
    return waitFor([&] { return advisor->getInt("calculate") == 0; });
  }
};

}  // namespace qorvex::test
