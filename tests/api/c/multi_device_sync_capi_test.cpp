// The multiDeviceSync module through the C exports: two Tolm lock-ins whose
// clocks start apart are brought into step, and the module's status is read
// back as a chunk.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "simserver/sim_server.hpp"
#include "support/wait_until.hpp"

namespace {

class MultiDeviceSyncExports : public ::testing::Test {
protected:
  void SetUp() override {
    qorvex::simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {qorvex::simserver::makeDevice("TolmLI", "dev1201"),
                             qorvex::simserver::makeDevice("TolmLI", "dev1202")};
    options.model.sync.clockSpread = 0.7;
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

  long long moduleInt(const char* path) {
    long long value = 0;
    EXPECT_EQ(qxAPIModGetInteger(conn, handle, path, &value), QX_SUCCESS);
    return value;
  }

  bool waitForStatus(long long status) {
    return qorvex::test::waitUntil([&] { return moduleInt("status") == status; }, std::chrono::seconds(30));
  }

  std::unique_ptr<qorvex::simserver::SimServer> server;
  QXConnectionProxy* conn = nullptr;
  unsigned long long handle = 0;
};

TEST_F(MultiDeviceSyncExports, SynchronisesAndReadsStatusAsAChunk) {
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "multiDeviceSyncModule"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, handle, "devices", "dev1201,dev1202"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "group", 1), QX_SUCCESS);
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "start", 1), QX_SUCCESS);
  ASSERT_TRUE(waitForStatus(2));

  long long first = 0;
  long long second = 0;
  ASSERT_EQ(qxAPIGetValueI(conn, "/dev1201/status/time", &first), QX_SUCCESS);
  ASSERT_EQ(qxAPIGetValueI(conn, "/dev1202/status/time", &second), QX_SUCCESS);
  EXPECT_EQ(first, second);

  ASSERT_EQ(qxAPIModRead(conn, handle, ""), QX_SUCCESS);
  char path[256];
  QXValueType_enum type;
  unsigned long long chunks = 0;
  bool found = false;
  while (qxAPIModNextNode(conn, handle, path, sizeof path, &type, &chunks) == QX_SUCCESS && path[0] != '\0') {
    if (std::strstr(path, "/status") != nullptr && chunks > 0) {
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  QXModuleEvent* event = nullptr;
  ASSERT_EQ(qxAPIModGetChunk(conn, handle, 0, &event), QX_SUCCESS);
  ASSERT_NE(event, nullptr);
  ASSERT_GE(event->count, 1u);
  EXPECT_EQ(event->value.integerData[0], 2);
  EXPECT_EQ(qxAPIModEventDeallocate(conn, handle, event), QX_SUCCESS);

  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "start", 0), QX_SUCCESS);
  ASSERT_TRUE(waitForStatus(0));
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

}  // namespace
