// The deviceSettings module through the C exports: save, load and the
// error text of a bad file, against an in-process simulated server.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "api/c/sim_server_connection.hpp"
#include "support/temp_dir.hpp"

namespace {

class DeviceSettingsExports : public qorvex::test::SimServerConnection<::testing::Test> {
protected:
  void SetUp() override {
    SimServerConnection::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qxAPIModCreate(conn, &handle, "deviceSettings"), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "path", dir.str().c_str()), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "filename", "c"), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "throwonerror", 2), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev2345"), QX_SUCCESS);
  }

  std::string run(const char* command) {
    EXPECT_EQ(qxAPIModSetString(conn, handle, "command", command), QX_SUCCESS);
    EXPECT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
    long long finished = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished == 0 && std::chrono::steady_clock::now() < deadline) {
      EXPECT_EQ(qxAPIModFinished(conn, handle, &finished), QX_SUCCESS);
      std::this_thread::yield();
    }
    EXPECT_EQ(finished, 1);
    char text[1024];
    unsigned int length = 0;
    EXPECT_EQ(qxAPIModGetString(conn, handle, "errortext", text, &length, sizeof text), QX_SUCCESS);
    return text;
  }
  double frequency() {
    double value = 0;
    EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/oscs/1/freq", &value), QX_SUCCESS);
    return value;
  }

  qorvex::test::TempDir dir{"qorvex-capi-settings"};
  unsigned long long handle = 0;
};

TEST_F(DeviceSettingsExports, SaveAndLoadRestoreAValue) {
  ASSERT_EQ(qxAPISetValueD(conn, "/dev2345/oscs/1/freq", 4567.25), QX_SUCCESS);
  EXPECT_EQ(run("save"), "");
  ASSERT_EQ(qxAPISetValueD(conn, "/dev2345/oscs/1/freq", 100.0), QX_SUCCESS);
  EXPECT_EQ(run("load"), "");
  EXPECT_EQ(frequency(), 4567.25);
}

TEST_F(DeviceSettingsExports, ABadFileGivesAClearErrorAndChangesNothing) {
  qorvex::test::writeFile(dir / "c.xml", "<settings>");
  ASSERT_EQ(qxAPISetValueD(conn, "/dev2345/oscs/1/freq", 321.0), QX_SUCCESS);
  // The message's start stays; the reason follows it.
  const std::string text = run("load");
  EXPECT_EQ(text.rfind("Error during loading of settings. ", 0), 0u) << text;
  EXPECT_NE(text.find("not valid XML"), std::string::npos) << text;
  EXPECT_EQ(frequency(), 321.0);
  EXPECT_EQ(qorvex::test::readFile(dir / "c.xml"), "<settings>");
}

}  // namespace
