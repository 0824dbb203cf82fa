#include "sync_rig.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace qorvex::test {
namespace {

struct Device {
  std::string type;
  std::string id;
};

struct FamilyCase {
  std::string name;
  std::vector<Device> devices;
  std::vector<std::string> ring;
  // Messages of the procedure, in the order they appear.
  std::vector<std::string> messages;
  // What the procedure left on the devices.
  std::function<void(SyncRig&)> checkDevices;
  // A fault that monitoring must catch, and the message it gives.
  std::function<void(simserver::SyncFaults&)> fault;
  std::string faultMessage;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

std::string deviceList(const FamilyCase& c) {
  std::string text;
  for (const auto& d : c.devices) text += (text.empty() ? "" : ",") + d.id;
  return text;
}

class SyncEndToEnd : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(SyncEndToEnd, SynchronisesMonitorsAndCatchesTheFault) {
  const FamilyCase& c = GetParam();
  std::vector<simserver::DeviceSpec> specs;
  for (const auto& d : c.devices) specs.push_back(simserver::makeDevice(d.type, d.id));
  simserver::SyncOptions sync;
  sync.ring = c.ring;
  SyncRig rig(specs, sync);
  LogCapture log(0);
  auto& m = rig.addModule(deviceList(c), 3);
  m.execute();
  m.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(m, 2)) << m.getString("message");

  // The group is claimed and published.
  EXPECT_EQ(rig.getInt("/qx/mds/groups/3/locked"), 1);
  EXPECT_EQ(rig.getInt("/qx/mds/groups/3/status"), 2);
  EXPECT_EQ(rig.device->getString(NodePath("/qx/mds/groups/3/devices")), deviceList(c));

  // The procedure's messages, in order, after the status changes 1 then 2.
  const std::string text = log.text();
  std::size_t at = text.find("Starting Multi-Device Sync.");
  ASSERT_NE(at, std::string::npos);
  at = text.find("New Status STATUS_SYNC", at);
  ASSERT_NE(at, std::string::npos);
  for (const auto& message : c.messages) {
    const auto next = text.find(message, at);
    EXPECT_NE(next, std::string::npos) << "missing or out of order: " << message;
    if (next != std::string::npos) at = next;
  }
  EXPECT_NE(text.find("New Status STATUS_ALIVE", at), std::string::npos);

  // Timestamps in step (they started 0.7 s apart), read at one server instant
  // while the module keeps moving the clock.
  std::vector<double> seconds;
  rig.server->withModel([&](simserver::ServerModel& model) {
    for (const auto& d : c.devices) {
      simserver::Node* time = model.tree().find("/" + d.id + "/status/time");
      model.refresh(*time);
      const double timebase = model.tree().find("/" + d.id + "/system/properties/timebase")->value.number;
      seconds.push_back(static_cast<double>(time->value.integer) * timebase);
    }
  });
  const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
  EXPECT_LT(*high - *low, 1e-6);
  if (c.checkDevices) c.checkDevices(rig);

  rig.server->withModel([&](simserver::ServerModel& model) { c.fault(model.syncFaults()); });
  ASSERT_TRUE(rig.waitForStatus(m, -1));
  EXPECT_EQ(m.getString("message").rfind(c.faultMessage, 0), 0u) << m.getString("message");
  EXPECT_TRUE(waitUntil([&] { return m.getInt("start") == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(rig.getInt("/qx/mds/groups/3/status"), -1);
  EXPECT_TRUE(waitUntil([&] { return rig.getInt("/qx/mds/groups/3/locked") == 0; }, std::chrono::seconds(10)));
  EXPECT_TRUE(rig.refusedGroupWrites().empty());
}

const std::vector<std::string> corvanOrVarnTail = {
    "Trigger line delay calibration...", "Measuring trigger line delay...", "Got delay of ",
    "Preparing to synchronize timestamps...", "Arming trigger...", "Synchronizing timestamps...",
    "Starting monitoring...", "Synchronization done. Monitoring..."};

std::vector<std::string> withHead(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

INSTANTIATE_TEST_SUITE_P(
    Families, SyncEndToEnd,
    ::testing::Values(
        FamilyCase{"TwoTolm",
                   {{"TolmLI", "dev1201"}, {"TolmLI", "dev1202"}},
                   {},
                   {"Sync Done. Monitoring..."},
                   [](SyncRig& rig) {
                     EXPECT_EQ(rig.getInt("/dev1201/system/extclk"), 0);
                     EXPECT_EQ(rig.getInt("/dev1202/system/extclk"), 1);
                     EXPECT_EQ(rig.getInt("/dev1202/system/syncenable"), 1);
                   },
                   [](simserver::SyncFaults& f) { f.drift["dev1202"] = 0.5; },
                   "Timestamp mismatch detected ("},
        FamilyCase{"TwoPell",
                   {{"PellLI", "dev3101"}, {"PellLI", "dev3102"}},
                   {},
                   {"Waiting for sync pulse on all devices.",
                    "Waiting for pulse to start sync.", "Waiting for synchronization to complete.",
                    "Sync Done. Monitoring..."},
                   [](SyncRig& rig) {
                     EXPECT_EQ(rig.getInt("/dev3101/raw/mds/drive"), 1);
                     EXPECT_EQ(rig.getInt("/dev3102/raw/mds/armed"), 1);
                   },
                   [](simserver::SyncFaults& f) { f.armedDropped.insert("dev3102"); },
                   "Device dev3102 not able to synchronize."},
        FamilyCase{"ThreeVarn",
                   {{"VarnLI", "dev2301"}, {"VarnLI", "dev2302"}, {"VarnLI", "dev2303"}},
                   {},
                   withHead({"Wait until all devices are locked to external clock...",
                             "Trigger line delay calibration...", "Measuring trigger line delay...",
                             "Got delay of 100 for device 0", "Got delay of 300 for device 2",
                             "Synchronizing slower clocks..."},
                            {"Preparing to synchronize timestamps...", "Arming trigger...",
                             "Synchronizing timestamps...", "Starting monitoring...",
                             "Synchronization done. Monitoring..."}),
                   [](SyncRig& rig) {
                     // Delays 100, 200, 300: device 2 gets d0, device 1 d0 + d2.
                     EXPECT_EQ(rig.getInt("/dev2301/raw/mds/trigdelay"), 0);
                     EXPECT_EQ(rig.getInt("/dev2302/raw/mds/trigdelay"), 400);
                     EXPECT_EQ(rig.getInt("/dev2303/raw/mds/trigdelay"), 100);
                     const std::int64_t base = rig.getInt("/dev2302/raw/mds/timestamp");
                     EXPECT_EQ(rig.getInt("/dev2301/raw/mds/timestamp"), base + 16);
                     EXPECT_EQ(rig.getInt("/dev2303/raw/mds/timestamp"), base + 8);
                     EXPECT_EQ(rig.getInt("/dev2303/raw/mds/index"), 2);
                   },
                   [](simserver::SyncFaults& f) { f.referenceLost.insert("dev2302"); },
                   "Lost external clock with dev2302."},
        FamilyCase{"FourCorvanCabledACBD",
                   {{"Corvan8", "dev8001"}, {"Corvan8", "dev8002"}, {"Corvan8", "dev8003"}, {"Corvan8", "dev8004"}},
                   {"dev8001", "dev8003", "dev8002", "dev8004"},
                   withHead({"Wait until all devices are locked to external clock..."},
                            {"Trigger line delay calibration...", "Measuring trigger line delay...",
                             "Got delay of 100 for device 0", "Got delay of 300 for device 1",
                             "Got delay of 200 for device 2", "Got delay of 400 for device 3",
                             "Preparing to synchronize timestamps...", "Arming trigger...",
                             "Synchronizing timestamps...", "Starting monitoring...",
                             "Synchronization done. Monitoring..."}),
                   [](SyncRig& rig) {
                     EXPECT_EQ(rig.getInt("/dev8001/raw/mds/index"), 0);
                     EXPECT_EQ(rig.getInt("/dev8003/raw/mds/index"), 1);
                     EXPECT_EQ(rig.getInt("/dev8002/raw/mds/index"), 2);
                     EXPECT_EQ(rig.getInt("/dev8004/raw/mds/index"), 3);
                     // Ring delays 100, 300, 200, 400 (total 1000).
                     EXPECT_EQ(rig.getInt("/dev8001/raw/mds/trigdelay"), 0);
                     EXPECT_EQ(rig.getInt("/dev8003/raw/mds/trigdelay"), 3 * 3333 - 300 + 1000);
                     EXPECT_EQ(rig.getInt("/dev8002/raw/mds/trigdelay"), 2 * 3333 - 500 + 1000);
                     EXPECT_EQ(rig.getInt("/dev8004/raw/mds/trigdelay"), 3333 - 900 + 1000);
                     EXPECT_EQ(rig.getInt("/dev8004/raw/mds/start"), 9);
                   },
                   [](simserver::SyncFaults& f) { f.referenceLost.insert("dev8002"); },
                   "Lost external clock with dev8002."}),
    CaseName());

}  // namespace
}  // namespace qorvex::test
