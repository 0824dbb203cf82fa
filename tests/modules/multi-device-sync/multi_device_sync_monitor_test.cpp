#include "sync_rig.hpp"

#include <cstddef>

namespace qorvex::test {
namespace {

std::size_t readsOf(simserver::SimServer& server, const std::string& path) {
  std::size_t n = 0;
  for (const auto& e : server.journal().entries()) n += e.path == path;
  return n;
}

// Devices in step whose times are read one after the other, on a clock that
// runs in real time: the first device's replies come late (as on a busy
// machine or a slow link), so the second device is read that much later.
// The monitor must not take that for a mismatch of the devices.
TEST(SyncMonitor, ALateReplyIsNoMismatchOfDevicesInStep) {
  simserver::ServerOptions options;
  options.speed = 1;
  options.model.devices = {simserver::makeDevice("TolmLI", "dev1201"), simserver::makeDevice("TolmLI", "dev1202")};
  options.model.sync.clockSpread = 0.7;
  simserver::SimServer server(options);
  server.start();
  simserver::FaultRule late;
  late.path = "/dev1201/status/time";
  late.action = simserver::FaultAction::delay;
  late.delay = std::chrono::milliseconds(300);
  late.times = -1;
  server.faults().add(late);

  threading::ExceptionCarrier carrier{64};
  TempDir dir;
  auto session = connectSession(server);
  auto module = MultiDeviceSyncModule::makeShared(carrier, *session, dir.str(), "");
  module->start();
  module->setString("devices", "dev1201,dev1202");
  module->setInt("group", 2);
  module->execute();
  module->setInt("start", 1);
  EXPECT_TRUE(waitUntil([&] { return module->getInt("status") == 2 || module->getInt("status") == -1; },
                        std::chrono::seconds(60)));
  ASSERT_EQ(module->getInt("status"), 2) << module->getString("message");
  // Each pass of the monitor reads the second device once: three more passes.
  const std::size_t before = readsOf(server, "/dev1202/status/time");
  EXPECT_TRUE(waitUntil([&] { return readsOf(server, "/dev1202/status/time") >= before + 3; },
                        std::chrono::seconds(60)));
  EXPECT_EQ(module->getInt("status"), 2) << module->getString("message");
  module->stop();
  module->join();
  session->disconnect();
}

}  // namespace
}  // namespace qorvex::test
