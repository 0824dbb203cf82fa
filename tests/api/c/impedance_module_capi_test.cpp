// The impedance module through the C exports: a short measured on a
// simulated impedance analyser, followed through "status" and "message".
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "simserver/sim_server.hpp"
#include "support/wait_until.hpp"

namespace {

class ImpedanceModuleExports : public ::testing::Test {
protected:
  void SetUp() override {
    qorvex::simserver::ServerOptions options;
    options.speed = 50;
    auto pell = qorvex::simserver::makeDevice("PellIA", "dev3100");
    pell.twoTerminalLimits = true;
    options.model.devices = {pell};
    server = std::make_unique<qorvex::simserver::SimServer>(options);
    server->start();
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS);
  }
  void TearDown() override {
    if (conn != nullptr) {
      EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
    }
  }

  std::string message() {
    char text[4096];
    unsigned int length = 0;
    EXPECT_EQ(qxAPIModGetString(conn, handle, "message", text, &length, sizeof text), QX_SUCCESS);
    return text;
  }
  long long integer(const char* path) {
    long long value = -1;
    EXPECT_EQ(qxAPIModGetInteger(conn, handle, path, &value), QX_SUCCESS);
    return value;
  }

  std::unique_ptr<qorvex::simserver::SimServer> server;
  QXConnectionProxy* conn = nullptr;
  unsigned long long handle = 0;
};

TEST_F(ImpedanceModuleExports, MeasuresAShortAndReportsIt) {
  ASSERT_EQ(qxAPISetValueI(conn, "/dev3100/system/sim/dut/kind", 1), QX_SUCCESS);
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "impedanceModule"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev3100"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "mode", 7), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "freq/start", 1000.0), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "freq/stop", 10000.0), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "freq/samplecount", 3), QX_SUCCESS);
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "calibrate", 1), QX_SUCCESS);
  qorvex::test::waitUntil([&] { return integer("status") == 1; }, std::chrono::seconds(60));
  EXPECT_EQ(integer("status"), 1) << message();
  EXPECT_EQ(integer("expectedstatus"), 7);
  EXPECT_NE(message().find("Calibration step SHORT successfully finished."), std::string::npos) << message();
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

}  // namespace
