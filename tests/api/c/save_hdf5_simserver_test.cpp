// A finished sweep saved in HDF5 from C: save/fileformat 4 through
// qxAPIModSetIntegerData, qxAPIModSave, and the file read back.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "api/c/sim_server_connection.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr long long kPoints = 5;
constexpr long long kLoops = 3;
constexpr auto kTimeout = std::chrono::seconds(60);

class Hdf5SaveFromC : public qorvex::test::SimServerConnection<::testing::Test> {
protected:
  void SetUp() override {
    SimServerConnection::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qxAPISetValueI(conn, "/dev2345/demods/0/enable", 1), QX_SUCCESS);
    ASSERT_EQ(qxAPISetValueD(conn, "/dev2345/demods/0/rate", 2000), QX_SUCCESS);
    ASSERT_EQ(qxAPIModCreate(conn, &handle, "sweep"), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev2345"), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "start", 90e3), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "stop", 110e3), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "samplecount", kPoints), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "loopcount", kLoops), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "averaging/tc", 0.0), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "averaging/time", 0.0), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "averaging/sample", 1), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "save/directory", dir.str().c_str()), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSubscribe(conn, handle, "/dev2345/demods/0/sample"), QX_SUCCESS);
  }
  void TearDown() override {
    if (handle != 0) {
      EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
    }
    SimServerConnection::TearDown();
  }

  // Moves the device clock until the sweep is done.
  void sweep() {
    ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
    long long finished = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (finished == 0 && std::chrono::steady_clock::now() < deadline) {
      server->advance(0.05);
      ASSERT_EQ(qxAPIModFinished(conn, handle, &finished), QX_SUCCESS) << lastError();
    }
    ASSERT_EQ(finished, 1) << "the sweep did not finish in time";
  }

  // Saves in HDF5; returns the first failing result of the calls after it
  // (a failed save is raised by the next call on the module).
  QXResult_enum save(const char* name) {
    EXPECT_EQ(qxAPIModSetIntegerData(conn, handle, "save/fileformat", 4), QX_SUCCESS) << lastError();
    EXPECT_EQ(qxAPIModSave(conn, handle, name), QX_SUCCESS) << lastError();
    long long pending = 1;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (pending != 0 && std::chrono::steady_clock::now() < deadline) {
      const auto result = qxAPIModGetInteger(conn, handle, "save/save", &pending);
      if (result != QX_SUCCESS) return result;
    }
    EXPECT_EQ(pending, 0) << "the save did not end in time";
    return qxAPIModSetIntegerData(conn, handle, "save/fileformat", 4);
  }

  qorvex::test::TempDir dir{"qorvex-capi-hdf5"};
  unsigned long long handle = 0;
};

TEST_F(Hdf5SaveFromC, EveryLoopIsAGroupOfTheFile) {
  sweep();
  ASSERT_EQ(save("csweep"), QX_SUCCESS) << lastError();
  std::filesystem::path file;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.path().filename() == "csweep_00000.h5") file = entry.path();
  }
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path().filename(), "csweep_000");
  qorvex::test::Hdf5Reader f(file.string());
  ASSERT_TRUE(f.isOpen());
  for (int k = 0; k < kLoops; ++k) {
    const std::string group = "/00" + std::to_string(k) + "/dev2345/demods/0/sample";
    EXPECT_EQ(f.dims(group + "/frequency"), std::vector<hsize_t>{kPoints}) << group;
    EXPECT_EQ(f.attribute(group, "nodetype"), "CoreSweeperWave") << group;
    const auto frequency = f.doubles(group + "/frequency");
    ASSERT_EQ(frequency.size(), static_cast<std::size_t>(kPoints));
    EXPECT_DOUBLE_EQ(frequency.front(), 90e3);
    EXPECT_DOUBLE_EQ(frequency.back(), 110e3);
  }
  EXPECT_FALSE(f.exists("/003"));
  EXPECT_EQ(f.attribute("/", "author"), "file created by Tessra, Quendal");
}

TEST_F(Hdf5SaveFromC, AnUnwritableTargetFailsTheNextCallWithItsPath) {
  sweep();
  const auto blocker = dir / "not-a-folder";
  qorvex::test::writeFile(blocker, "in the way");
  ASSERT_EQ(qxAPIModSetString(conn, handle, "save/directory", blocker.string().c_str()), QX_SUCCESS);
  EXPECT_NE(save("blocked"), QX_SUCCESS);
  EXPECT_NE(lastError().find("not-a-folder"), std::string::npos) << lastError();
}

}  // namespace
