#pragma once
// A simulated server with stopped clock, a session for direct node access and
// multiDeviceSync modules on sessions of their own. Every pause of a module
// moves the server's clock instead of sleeping, so whole procedures run at
// the speed of the round trips.
#include "modules/multi-device-sync/multi_device_sync_module.hpp"
#include "modules/sweeper/sim_session_fixture.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/message_types.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::test {

class ServerClockSleeper final : public SyncSleeper {
public:
  explicit ServerClockSleeper(simserver::SimServer& server) : server_(server) {}
  bool sleep(std::chrono::milliseconds duration, const std::function<bool()>& abandon) override {
    // In small slices, as real time would pass: another module's reads then
    // never see the clock jump by a whole pause between two devices.
    for (auto left = duration; left.count() > 0; left -= slice) {
      if (abandon()) return false;
      server_.advance(static_cast<double>(std::min(left, slice).count()) / 1000.0);
    }
    return !abandon();
  }

private:
  static constexpr std::chrono::milliseconds slice{10};
  simserver::SimServer& server_;
};

struct SyncModuleHandle {
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<MultiDeviceSyncModule> module;
};

class SyncRig {
public:
  explicit SyncRig(const std::vector<simserver::DeviceSpec>& devices, simserver::SyncOptions sync = {}) {
    simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = devices;
    if (sync.clockSpread == 0) sync.clockSpread = 0.7;
    options.model.sync = std::move(sync);
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    device = connectSession(*server);
  }
  ~SyncRig() {
    for (auto& m : modules) {
      if (!m.module) continue;
      m.module->stop();
      m.module->join();
      m.module.reset();
      m.session->disconnect();
    }
    device->disconnect();
  }

  MultiDeviceSyncModule& addModule(const std::string& devices, std::int64_t group) {
    SyncModuleHandle h;
    h.session = connectSession(*server);
    h.module = MultiDeviceSyncModule::makeShared(carrier, *h.session, dir.str(), "");
    h.module->setSleeper(std::make_shared<ServerClockSleeper>(*server));
    h.module->start();
    h.module->setString("devices", devices);
    h.module->setInt("group", group);
    modules.push_back(std::move(h));
    return *modules.back().module;
  }

  // Closes the module's session as a crashed process would: no group writes.
  void dropModule(std::size_t index) {
    auto& m = modules.at(index);
    const std::size_t before = server->connectionCount();
    m.module->stop();
    m.module->join();
    m.module.reset();
    m.session->disconnect();
    EXPECT_TRUE(server->waitForConnectionCount(before - 1, std::chrono::seconds(10)));
  }

  std::int64_t getInt(const std::string& path) { return device->getInt(NodePath(path)); }

  bool waitForStatus(MultiDeviceSyncModule& m, std::int64_t status, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return waitUntil([&] { return m.getInt("status") == status; }, limit);
  }

  // Group writes refused by the server (written without the claim).
  std::vector<simserver::JournalEntry> refusedGroupWrites() {
    std::vector<simserver::JournalEntry> out;
    for (const auto& e : server->journal().entries()) {
      if (e.path.rfind("/qx/mds/groups/", 0) == 0 && !e.note.empty()) out.push_back(e);
    }
    return out;
  }

  threading::ExceptionCarrier carrier{64};
  TempDir dir;
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::vector<SyncModuleHandle> modules;
};

}  // namespace qorvex::test
