#pragma once
// Two simulated Varn lock-ins, a session for direct node access and a
// deviceSettings module on its own session, saving below a fresh directory.
#include "modules/device-settings-save/device_settings_save.hpp"
#include "modules/device-settings-save/device_settings_transfer.hpp"
#include "modules/sweeper/sim_session_fixture.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::test {

class DeviceSettingsTest : public ::testing::Test {
protected:
  DeviceSettingsTest() {
    server = startSimServer(0, {simserver::makeDevice("VarnLI", "dev2345"), simserver::makeDevice("VarnLI", "dev2346")});
    device = connectSession(*server);
    session = connectSession(*server);
    module = DeviceSettingsSave::makeShared(carrier, *session, dir.str(), "");
    module->start();
    module->setString("path", dir.str());
    module->setString("filename", "s");
    module->setInt("throwonerror", 2);
  }
  ~DeviceSettingsTest() override {
    module->stop();
    module->join();
    module.reset();
    session->disconnect();
    device->disconnect();
  }

  // Runs one command to its end; the error text it leaves.
  std::string run(const std::string& command, const std::string& devices) {
    module->setString("device", devices);
    module->setString("command", command);
    module->execute();
    EXPECT_TRUE(waitUntil([this] { return module->finished(); }, std::chrono::seconds(30)));
    return module->getString("errortext");
  }

  // The device's settings as the writer renders them: a tree to compare.
  SettingsTree snapshot(const std::string& id) {
    CoreNodeTree tree;
    getDeviceSettings(*device, tree, id);
    SettingsTree entry;
    writeDeviceNodes(entry, tree, id);
    return entry;
  }

  std::filesystem::path file() const { return dir / "s.xml"; }

  void setVectors(const std::string& id, std::uint8_t base) {
    const std::string root = "/" + id + "/simvectors/";
    const std::uint8_t u8[] = {base, 255, 0};
    const std::uint16_t u16[] = {static_cast<std::uint16_t>(base * 100), 65535};
    const std::uint32_t u32[] = {4294967295u, base};
    const std::uint64_t u64[] = {18446744073709551615ull, base};
    const float f[] = {0.125f * base, -3.5f};
    const double d[] = {1.0 / 3 + base, -2e-300};
    const char text[] = "settings text";
    const float cf[] = {1.5f, -base * 1.0f};
    const double cd[] = {-0.25, 1e10 + base};
    device->setVector(NodePath(root + "uint8"), u8, 0, 3);
    device->setVector(NodePath(root + "uint16"), u16, 1, 2);
    device->setVector(NodePath(root + "uint32"), u32, 2, 2);
    device->setVector(NodePath(root + "uint64"), u64, 3, 2);
    device->setVector(NodePath(root + "float"), f, 4, 2);
    device->setVector(NodePath(root + "double"), d, 5, 2);
    device->setVector(NodePath(root + "asciiz"), text, 6, sizeof(text) - base % 3);
    device->setVector(NodePath(root + "complexfloat"), cf, 7, 1);
    device->setVector(NodePath(root + "complexdouble"), cd, 8, 1);
  }

  // Distinctive values of every kind; `shift` makes a second, different set.
  void setDistinctive(const std::string& id, int shift) {
    const std::string root = "/" + id + "/";
    device->setDouble(NodePath(root + "oscs/0/freq"), 12345.678901234567 + shift);
    device->setDouble(NodePath(root + "demods/1/phaseshift"), 0.1 + shift);
    device->setInt(NodePath(root + "demods/0/order"), 2 + shift);
    device->setInt(NodePath(root + "extrefs/1/demodselect"), 3 + shift);
    device->setInt(NodePath(root + "extrefs/1/enable"), 1);
    device->setInt(NodePath(root + "sigouts/0/autorange"), 1);
    device->setComplex(NodePath(root + "system/sim/complex"), {1.25 + shift, -2.5});
    setVectors(id, static_cast<std::uint8_t>(7 + shift));
    device->sync();
  }

  TempDir dir{"qorvex-devsettings"};
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<DeviceSettingsSave> module;
};

}  // namespace qorvex::test
