#include "sync_rig.hpp"

#include <atomic>

namespace qorvex::test {
namespace {

// Holds every pause until the module abandons it (at most 20 s).
class GateSleeper final : public SyncSleeper {
public:
  bool sleep(std::chrono::milliseconds, const std::function<bool()>& abandon) override {
    entered = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!abandon()) {
      if (std::chrono::steady_clock::now() > deadline) return true;
      std::this_thread::yield();
    }
    abandoned = true;
    return false;
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> abandoned{false};
};

TEST(SyncSleeperSeam, FinishAbandonsABlockingPause) {
  SyncRig rig({simserver::makeDevice("VarnLI", "dev2301"), simserver::makeDevice("VarnLI", "dev2302")});
  auto session = connectSession(*rig.server);
  auto module = MultiDeviceSyncModule::makeShared(rig.carrier, *session, rig.dir.str(), "");
  auto gate = std::make_shared<GateSleeper>();
  module->setSleeper(gate);
  module->start();
  module->setString("devices", "dev2301,dev2302");
  module->setInt("group", 2);
  module->execute();
  ASSERT_TRUE(waitUntil([&] { return gate->entered.load(); }, std::chrono::seconds(10)));
  // Served within the framework's request time-out only if the pause gives way.
  EXPECT_NO_THROW(module->finish());
  EXPECT_TRUE(gate->abandoned.load());
  EXPECT_TRUE(module->finished());
  module->stop();
  module->join();
  session->disconnect();
}

// Three delays whose sum passes the signed 32-bit range: the trigger delays
// wrap as two's complement.
TEST(SyncDelaySums, WrapAsTwosComplement) {
  simserver::SyncOptions sync;
  sync.linkDelays = {{"dev2301", 2147483647}, {"dev2302", 5}, {"dev2303", 10}};
  SyncRig rig({simserver::makeDevice("VarnLI", "dev2301"), simserver::makeDevice("VarnLI", "dev2302"),
               simserver::makeDevice("VarnLI", "dev2303")},
              sync);
  auto& m = rig.addModule("dev2301,dev2302,dev2303", 2);
  m.execute();
  m.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(m, 2)) << m.getString("message");
  // Device 1 gets d0 + d2, device 2 gets d0.
  EXPECT_EQ(rig.getInt("/dev2302/raw/mds/trigdelay"), -2147483639);
  EXPECT_EQ(rig.getInt("/dev2303/raw/mds/trigdelay"), 2147483647);
}

}  // namespace
}  // namespace qorvex::test
