// The C interface on the orchestrator's port: the session falls back to the
// broker and reaches devices of three kernels; a kernel that stops is a
// connection error until it is back.
#include "io/protocol/session/broker/broker_rig.hpp"
#if __has_include("simserver/capnp_orchestrator.hpp")
#include <qorvex/qxapi.h>

#include <boost/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace qorvex {
namespace {

class BrokerCapi : public test::BrokerRig {
protected:
  void SetUp() override {
    BrokerRig::SetUp();
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", orchestrator->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS) << lastError();
  }
  void TearDown() override {
    qxAPIDisconnect(conn);
    qxAPIDestroy(conn);
    BrokerRig::TearDown();
  }
  std::string lastError() {
    char text[1024] = {};
    qxAPIGetLastError(conn, text, sizeof text);
    return text;
  }
  static std::string simDouble(const char* device) { return "/" + std::string(device) + "/system/sim/double"; }

  QXConnectionProxy* conn = nullptr;
};

TEST_F(BrokerCapi, ReadsSetsListsAndPollsDevicesOfEveryKernel) {
  for (const char* device : {kDeviceA, kDeviceB, kBinmsgDevice}) {
    double value = 0;
    ASSERT_EQ(qxAPIGetValueD(conn, simDouble(device).c_str(), &value), QX_SUCCESS) << lastError();
    EXPECT_EQ(value, 1.5);
  }
  double clamped = 2e6;
  ASSERT_EQ(qxAPISyncSetValueD(conn, simDouble(kDeviceB).c_str(), &clamped), QX_SUCCESS) << lastError();
  EXPECT_EQ(clamped, 1e6);
  std::vector<char> json(1 << 20);
  ASSERT_EQ(qxAPIListNodesJSON(conn, "/dev*/system/sim/double", json.data(), static_cast<unsigned>(json.size()), 0),
            QX_SUCCESS)
      << lastError();
  EXPECT_EQ(boost::json::parse(json.data()).as_object().size(), 3u);

  for (const char* device : {kDeviceA, kBinmsgDevice}) {
    ASSERT_EQ(qxAPISetValueI(conn, ("/" + std::string(device) + "/demods/0/enable").c_str(), 1), QX_SUCCESS);
    ASSERT_EQ(qxAPISubscribe(conn, ("/" + std::string(device) + "/demods/0/sample").c_str()), QX_SUCCESS)
        << lastError();
  }
  QXEvent* event = qxAPIAllocateEventEx();
  std::set<std::string> seen;
  for (int i = 0; i < 200 && seen.size() < 2; ++i) {
    advance(0.01);
    ASSERT_EQ(qxAPIPollDataEx(conn, event, 20), QX_SUCCESS) << lastError();
    if (event->count > 0) {
      std::string device(event->path + 1, 7);
      for (auto& c : device) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.insert(device);
    }
  }
  qxAPIDeallocateEventEx(event);
  EXPECT_EQ(seen, (std::set<std::string>{kDeviceA, kBinmsgDevice}));
}

TEST_F(BrokerCapi, AStoppedKernelIsAConnectionErrorUntilItIsBack) {
  double value = 0;
  ASSERT_EQ(qxAPIGetValueD(conn, simDouble(kDeviceB).c_str(), &value), QX_SUCCESS);
  const std::uint16_t port = kernelB->port();
  kernelB.reset();
  EXPECT_EQ(qxAPIGetValueD(conn, simDouble(kDeviceB).c_str(), &value), QX_ERROR_CONNECTION) << lastError();
  EXPECT_EQ(qxAPIGetValueD(conn, simDouble(kDeviceA).c_str(), &value), QX_SUCCESS);
  kernelB = startKernel(*serverB, kDeviceB, port);
  EXPECT_EQ(qxAPIGetValueD(conn, simDouble(kDeviceB).c_str(), &value), QX_SUCCESS) << lastError();
}

// Everything behind the orchestrator's port goes and comes back on the same
// ports: qxAPIConnect rebuilds the session, or fails while nothing listens;
// it never reports success on the dead one.
TEST_F(BrokerCapi, ConnectRevivesTheSessionAfterTheServerCameBack) {
  const std::uint16_t orchestratorPort = orchestrator->port();
  const std::uint16_t portA = kernelA->port(), portB = kernelB->port();
  auto stop = [&] {
    orchestrator.reset();
    kernelA.reset();
    kernelB.reset();
  };
  auto restart = [&] {
    kernelA = startKernel(*serverA, kDeviceA, portA);
    kernelB = startKernel(*serverB, kDeviceB, portB);
    orchestrator = std::make_unique<simserver::CapnpOrchestrator>(
        std::map<std::string, simserver::KernelEntry>{
            {"DEV4567", entryA}, {"DEV2345", entryB}, {"DEV3456", binmsgEntry}},
        entryA, orchestratorPort);
  };
  auto expectEveryDevice = [&] {
    for (const char* device : {kDeviceA, kDeviceB, kBinmsgDevice}) {
      double value = 0;
      ASSERT_EQ(qxAPIGetValueD(conn, simDouble(device).c_str(), &value), QX_SUCCESS) << device << ": " << lastError();
      EXPECT_EQ(value, 1.5);
    }
  };
  expectEveryDevice();
  stop();
  restart();
  ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", orchestratorPort, QX_API_LEVEL_6, nullptr), QX_SUCCESS) << lastError();
  expectEveryDevice();

  stop();
  EXPECT_EQ(qxAPIConnectEx(conn, "127.0.0.1", orchestratorPort, QX_API_LEVEL_6, nullptr), QX_ERROR_CONNECTION);
  restart();
  ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", orchestratorPort, QX_API_LEVEL_6, nullptr), QX_SUCCESS) << lastError();
  expectEveryDevice();
}

TEST_F(BrokerCapi, AModuleGetsItsOwnBrokerSession) {
  unsigned long long handle = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "sweep"), QX_SUCCESS) << lastError();
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

}  // namespace
}  // namespace qorvex
#endif
