#include "sync_rig.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <set>

namespace qorvex::test {
namespace {

std::vector<simserver::DeviceSpec> twoVarn() {
  return {simserver::makeDevice("VarnLI", "dev2301"), simserver::makeDevice("VarnLI", "dev2302")};
}
const std::string kList = "dev2301,dev2302";
const std::string kOther = "Devices are synchronized by another session.";

TEST(SyncGroup, TwoSessionsStartedTogetherOnlyOneSynchronises) {
  // Both modules move the one server clock, each by its own pauses (the
  // waiting one by 2 s at a time): a long lapse keeps that from ending the
  // holder's claim.
  simserver::SyncOptions sync;
  sync.groupLapseSeconds = 1e6;
  SyncRig rig(twoVarn(), sync);
  auto& a = rig.addModule(kList, 5);
  auto& b = rig.addModule(kList, 5);
  a.execute();
  b.execute();
  a.setInt("start", 1);
  b.setInt("start", 1);
  ASSERT_TRUE(waitUntil([&] { return a.getInt("status") == 2 || b.getInt("status") == 2; }, std::chrono::seconds(60)));
  auto& holder = a.getString("message") == kOther ? b : a;
  auto& other = &holder == &a ? b : a;
  ASSERT_TRUE(waitUntil([&] { return other.getString("message") == kOther; }, std::chrono::seconds(30)))
      << other.getString("message");
  EXPECT_EQ(holder.getString("message"), "Synchronization done. Monitoring...");
  EXPECT_TRUE(waitUntil([&] { return other.getInt("status") == 2; }, std::chrono::seconds(30)));
  // Only the holder wrote the group; every write went through.
  EXPECT_TRUE(rig.refusedGroupWrites().empty());
  std::set<std::uint64_t> writers;
  for (const auto& e : rig.server->journal().entries()) {
    if (e.path == "/qx/mds/groups/5/status" && e.type == simserver::msg::setInteger) writers.insert(e.connection);
  }
  EXPECT_EQ(writers.size(), 1u);
}

struct RecoveryCase {
  std::string name;
  bool holderDiesWhileSynchronising;
  std::int64_t statusAfter;
  std::string message;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { test::printFields(c, os); }

class SyncRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(SyncRecovery, TakesOverTheGroupOfAClosedConnection) {
  const RecoveryCase& c = GetParam();
  simserver::SyncOptions sync;
  // A device that never gets ready keeps the first holder synchronising.
  if (c.holderDiesWhileSynchronising) sync.faults.neverReady.insert("dev2302");
  SyncRig rig(twoVarn(), sync);
  auto& first = rig.addModule(kList, 6);
  first.execute();
  first.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(first, c.holderDiesWhileSynchronising ? 1 : 2));
  rig.dropModule(0);
  EXPECT_EQ(rig.getInt("/qx/mds/groups/6/locked"), 0);

  auto& second = rig.addModule("", 6);
  second.setInt("recover", 1);
  second.execute();
  ASSERT_TRUE(waitUntil([&] { return second.getString("message") == c.message; }, std::chrono::seconds(30)))
      << second.getString("message");
  ASSERT_TRUE(rig.waitForStatus(second, c.statusAfter));
  EXPECT_EQ(second.getString("devices"), kList);
  EXPECT_EQ(rig.getInt("/qx/mds/groups/6/status"), c.statusAfter);
  EXPECT_TRUE(rig.refusedGroupWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncRecovery,
                         ::testing::Values(RecoveryCase{"GroupInSyncGivesMonitoring", false, 2,
                                                        "Multi-Device Sync done. Monitoring..."},
                                           RecoveryCase{"InterruptedSynchronisationGivesError", true, -1,
                                                        "Error during synchronization."}),
                         CaseName());

// A module finished for longer than the lapse loses its claim; a recovering
// session takes the group, and the first module's next step learns it lost
// the group without writing to it.
TEST(SyncGroup, ClaimLapsedWhileFinishedIsNotUsedAgain) {
  SyncRig rig(twoVarn());
  auto& first = rig.addModule(kList, 7);
  first.execute();
  first.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(first, 2));
  first.finish();
  rig.server->advance(6.0);
  EXPECT_EQ(rig.getInt("/qx/mds/groups/7/locked"), 0);

  auto& second = rig.addModule("", 7);
  second.setInt("recover", 1);
  second.execute();
  ASSERT_TRUE(waitUntil([&] { return second.getString("message") == "Multi-Device Sync done. Monitoring..."; },
                        std::chrono::seconds(30)));
  rig.server->journal().clear();
  LogCapture log(0);
  first.execute();
  // It learns it lost the group, ends failed without touching the group, and
  // then shows the other session's group.
  ASSERT_TRUE(waitUntil([&] { return first.getString("message") == kOther; }, std::chrono::seconds(30)));
  EXPECT_TRUE(log.contains("Error: Lost control of the synchronization group.")) << log.text();
  EXPECT_EQ(first.getInt("start"), 0);
  EXPECT_EQ(rig.getInt("/qx/mds/groups/7/status"), 2);
  EXPECT_EQ(rig.getInt("/qx/mds/groups/7/locked"), 1);
  EXPECT_TRUE(rig.refusedGroupWrites().empty());
  for (const auto& e : rig.server->journal().entries()) {
    const bool groupWrite = e.path.rfind("/qx/mds/groups/7/", 0) == 0 && e.path != "/qx/mds/groups/7/keepalive" &&
                            (e.type == simserver::msg::setInteger || e.type == simserver::msg::setBytes);
    // Connection 2 is the first module's session (1 is the rig's own).
    if (groupWrite) {
      EXPECT_NE(e.connection, 2u) << e.path;
    }
  }
}

// A stop request ends the synchronisation, frees the group and clears the message.
TEST(SyncGroup, StopFreesTheGroup) {
  SyncRig rig(twoVarn());
  auto& m = rig.addModule(kList, 8);
  m.execute();
  m.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(m, 2));
  m.setInt("start", 0);
  ASSERT_TRUE(rig.waitForStatus(m, 0));
  EXPECT_TRUE(waitUntil([&] { return m.getString("message").empty(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(waitUntil([&] { return rig.getInt("/qx/mds/groups/8/locked") == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(rig.getInt("/qx/mds/groups/8/status"), 0);
  EXPECT_EQ(rig.getInt("/dev2302/raw/mds/start"), 0);
}

struct PhaseCase {
  std::string name;
  std::string type;
  std::string message;
};

void PrintTo(const PhaseCase& c, std::ostream* os) { test::printFields(c, os); }

class SyncPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(SyncPhase, PhaseSyncRequestIsServedAndCleared) {
  const PhaseCase& c = GetParam();
  SyncRig rig({simserver::makeDevice(c.type, "dev9001"), simserver::makeDevice(c.type, "dev9002")});
  auto& m = rig.addModule("dev9001,dev9002", 9);
  m.execute();
  m.setInt("start", 1);
  ASSERT_TRUE(rig.waitForStatus(m, 2));
  m.setInt("phasesync", 1);
  ASSERT_TRUE(waitUntil([&] { return m.getString("message") == c.message; }, std::chrono::seconds(30)))
      << m.getString("message");
  EXPECT_TRUE(waitUntil([&] { return m.getInt("phasesync") == 0; }, std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Families, SyncPhase,
                         ::testing::Values(PhaseCase{"Corvan", "Corvan8", "Osc phase sync done.\nMonitoring..."},
                                           PhaseCase{"Varn", "VarnLI", "Osc sync not supported on Varn."},
                                           PhaseCase{"Tolm", "TolmLI", "Osc sync not supported on Tolm."}),
                         CaseName());

}  // namespace
}  // namespace qorvex::test
