#include "sync_rig.hpp"
#include "support/param_names.hpp"

#include <functional>
#include <set>

namespace qorvex::test {
namespace {

struct FailureCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> devices;  // type, id
  std::string list;                                          // the devices parameter
  std::string message;                                       // the whole message
  std::function<void(simserver::SyncOptions&)> setup;
  bool claimed;  // the failure comes after the group was claimed
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SyncFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SyncFailure, EndsIdleWithStatusErrorAndStartCleared) {
  const FailureCase& c = GetParam();
  std::vector<simserver::DeviceSpec> specs;
  for (const auto& [type, id] : c.devices) specs.push_back(simserver::makeDevice(type, id));
  simserver::SyncOptions sync;
  if (c.setup) c.setup(sync);
  SyncRig rig(specs, sync);
  auto& m = rig.addModule(c.list, 4);
  m.execute();
  m.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(m, -1)) << m.getString("message");
  ASSERT_TRUE(waitUntil([&] { return m.getInt("start") == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(m.getString("message"), c.message);
  // Idle again: the group is free, and written only under the claim.
  EXPECT_TRUE(waitUntil([&] { return rig.getInt("/qx/mds/groups/4/locked") == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(rig.getInt("/qx/mds/groups/4/status"), c.claimed ? -1 : 0);
  EXPECT_TRUE(rig.refusedGroupWrites().empty());
  EXPECT_EQ(m.getInt("status"), -1);
  if (!c.claimed) {
    // Without a claim the module writes nothing of the group's but keepalive
    // (even where the server would accept the write).
    for (const auto& e : rig.server->journal().entries()) {
      if (e.path.rfind("/qx/mds/groups/", 0) != 0 || e.path == "/qx/mds/groups/4/keepalive") continue;
      namespace msg = simserver::msg;
      const std::set<std::uint16_t> writes = {msg::setInteger,    msg::setDouble,    msg::setBytes,
                                              msg::setIntegerAck, msg::setDoubleAck, msg::setBytesAck};
      EXPECT_EQ(writes.count(e.type), 0u) << e.path << " = " << e.value;
    }
  }
}

const std::vector<std::pair<std::string, std::string>> twoVarn = {{"VarnLI", "dev2301"}, {"VarnLI", "dev2302"}};
const std::vector<std::pair<std::string, std::string>> threeCorvan = {
    {"Corvan8", "dev8001"}, {"Corvan8", "dev8002"}, {"Corvan8", "dev8003"}};
const std::string discoveryError = "Error: Check if devices are correctly connected! ";

INSTANTIATE_TEST_SUITE_P(
    Texts, SyncFailure,
    ::testing::Values(
        FailureCase{"TooFewDevices", twoVarn, "dev2301", "Error: Too few devices detected!", nullptr, false},
        FailureCase{"IncompatibleTypes", {{"VarnLI", "dev2301"}, {"PellLI", "dev3101"}}, "dev2301,dev3101",
                    "Error: Devices are of incompatible types!", nullptr, false},
        FailureCase{"FamilyWithoutProcedure", {{"BriskLI", "dev5001"}, {"BriskLI", "dev5002"}}, "dev5001,dev5002",
                    "Error: Unkown device family Brisk", nullptr, false},
        FailureCase{"EntryWithLeadingSpace", twoVarn, "dev2301, dev2302", "Error: Could not connect all devices.",
                    nullptr, false},
        FailureCase{"CorvanReferenceNeverSettles", threeCorvan, "dev8001,dev8002,dev8003",
                    "Timeout while waiting for extclock to be ready.",
                    [](simserver::SyncOptions& o) { o.faults.referenceBusy.insert("dev8003"); }, true},
        FailureCase{"CorvanNeverLocks", threeCorvan, "dev8001,dev8002,dev8003",
                    "Timeout during external lock wait. The following device(s) did not lock in time:\nDevice dev8002",
                    [](simserver::SyncOptions& o) { o.faults.neverLocks.insert("dev8002"); }, true},
        FailureCase{"VarnNeverLocks", twoVarn, "dev2301,dev2302",
                    "Timeout during external lock wait. The following device(s) did not lock in time:\nDevice dev2301",
                    [](simserver::SyncOptions& o) { o.faults.neverLocks.insert("dev2301"); }, true},
        FailureCase{"OpenRingNoActivity", threeCorvan, "dev8001,dev8002,dev8003", discoveryError + "(no activity found)",
                    [](simserver::SyncOptions& o) { o.faults.openRing = true; }, true},
        FailureCase{"TriggerReachesTwoDevices", threeCorvan, "dev8001,dev8002,dev8003",
                    discoveryError + "(activity found at more than 1 device)",
                    [](simserver::SyncOptions& o) { o.faults.twoReceivers = true; }, true},
        FailureCase{"DeviceAnswersTwice", threeCorvan, "dev8001,dev8002,dev8003", discoveryError + "(loop not closed)",
                    [](simserver::SyncOptions& o) { o.ring = {"dev8001", "dev8002"}; }, true},
        FailureCase{"VarnNeverReady", twoVarn, "dev2301,dev2302",
                    "Timeout during trigger cable delay calibration. Please check the trigger cables.",
                    [](simserver::SyncOptions& o) { o.faults.neverReady.insert("dev2302"); }, true},
        FailureCase{"CorvanErrorBit", threeCorvan, "dev8001,dev8002,dev8003",
                    "Timeout during trigger cable delay calibration. Please check the trigger cables.",
                    [](simserver::SyncOptions& o) { o.faults.errorBit.insert("dev8001"); }, true},
        // The claim is acknowledged but never shows as locked: the wait ends
        // after 5 s of (simulated) time.
        FailureCase{"ClaimNeverConfirmed", twoVarn, "dev2301,dev2302",
                    "Error: Could not claim the synchronization group.",
                    [](simserver::SyncOptions& o) { o.faults.claimUnconfirmed = true; }, false}),
    CaseName());

// Listed A, B, C but cabled A, C, B: the chain found is closed by its own last
// device, so a correct ring listed in another order synchronises.
TEST(SyncCabling, RingListedInAnotherOrderSynchronises) {
  simserver::SyncOptions sync;
  sync.ring = {"dev8001", "dev8003", "dev8002"};
  SyncRig rig({simserver::makeDevice("Corvan8", "dev8001"), simserver::makeDevice("Corvan8", "dev8002"),
               simserver::makeDevice("Corvan8", "dev8003")},
              sync);
  auto& m = rig.addModule("dev8001,dev8002,dev8003", 1);
  m.execute();
  m.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(m, 2)) << m.getString("message");
  EXPECT_EQ(rig.getInt("/dev8003/raw/mds/index"), 1);
  EXPECT_EQ(rig.getInt("/dev8002/raw/mds/index"), 2);
}

}  // namespace
}  // namespace qorvex::test
