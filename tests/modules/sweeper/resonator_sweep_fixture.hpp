#pragma once
// The fixture of the sweeper's end-to-end tests: a simulated lock-in, a
// session for direct node access and a sweeper configured over the resonator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "modules/sweeper/sweeper.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/instrument.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

namespace qorvex::test {

// Sweeps the resonator's 90 to 110 kHz in 21 points, three samples a point
// at a 200 Hz bandwidth, recording demodulator 0 of the device.
inline void configureResonatorSweep(Sweeper& sweeper, const std::string& device) {
  sweeper.setString("device", device);
  sweeper.setDouble("start", 90e3);
  sweeper.setDouble("stop", 110e3);
  sweeper.setInt("samplecount", 21);
  sweeper.setDouble("averaging/tc", 0);
  sweeper.setDouble("averaging/time", 0);
  sweeper.setInt("averaging/sample", 3);
  sweeper.setInt("bandwidthcontrol", 1);
  sweeper.setDouble("bandwidth", 200);
  sweeper.setDouble("settling/inaccuracy", 0.001);
  sweeper.subscribe("/" + device + "/demods/0/sample");
}

// A frequency sweep over the simulated resonator (100 kHz, Q 50) of a Varn
// lock-in whose device clock runs 20 times faster than the wall clock.
class ResonatorSweepTest : public ::testing::Test, protected SimSweeperRig {
protected:
  ResonatorSweepTest() {
    server = startSimServer(20, {simserver::makeDevice("VarnLI", "dev2345")});
    device = connectSession(*server);
    device->setInt(NodePath("/dev2345/demods/0/enable"), 1);
    device->setDouble(NodePath("/dev2345/demods/0/rate"), 2000);
    startSweeper();
    configureResonatorSweep(*sweeper, "dev2345");
  }
  CoreSweeperWave lastWave(const CoreNodeTree& tree) {
    auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev2345/demods/0/sample"));
    return node.lastDataChunk().data.back();
  }
};

}  // namespace qorvex::test
