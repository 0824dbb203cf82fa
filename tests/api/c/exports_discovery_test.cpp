// The qxAPIDiscovery exports: argument checks, the texts they hand out and
// how long those stay valid.
#include <gtest/gtest.h>
#include <qorvex/qxapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "api/c/connection_holder.hpp"
#include "api/c/live_handles.hpp"
#include "discovery/core_default_device_connectivity.hpp"
#include "discovery/responder_fixture.hpp"

namespace qorvex {
namespace {

class DiscoveryExports : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    auto own = test::responderDevice("A", "dev2345");
    own.connectedServerUid = "A";
    own.connected = "1GbE";
    responder = test::startResponder(test::responderOptions("A", {own, test::responderDevice("A", "dev2346")}));
    capi::liveHolder(conn)->discovery().engine().setTestSeams(test::answeredSeams(responder->ports()));
  }
  void TearDown() override { EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS); }

  std::string lastError() {
    char text[512];
    EXPECT_EQ(qxAPIGetLastError(conn, text, sizeof text), QX_SUCCESS);
    return text;
  }

  QXConnectionProxy* conn = nullptr;
  std::unique_ptr<simserver::DiscoveryResponder> responder;
};

TEST_F(DiscoveryExports, NullPointersAndHandlesGiveTheirCodes) {
  const char* text = nullptr;
  long long value = 0;
  char buffer[64];
  EXPECT_EQ(qxAPIDiscoveryFind(nullptr, "dev2345", &text), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryFind(conn, nullptr, &text), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryFind(conn, "dev2345", nullptr), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryFindAll(nullptr, buffer, sizeof buffer), QX_ERROR_CONNECTION);
  EXPECT_EQ(qxAPIDiscoveryFindAll(conn, nullptr, sizeof buffer), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryGet(nullptr, "DEV2345", &text), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryGet(conn, nullptr, &text), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryGet(conn, "DEV2345", nullptr), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryGetValueI(nullptr, "DEV2345", "serverport", &value), QX_ERROR_CONNECTION);
  EXPECT_EQ(qxAPIDiscoveryGetValueI(conn, "DEV2345", nullptr, &value), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryGetValueS(nullptr, "DEV2345", "owner", &text), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIDiscoveryGetValueS(conn, "DEV2345", "owner", nullptr), QX_ERROR_INVALID_ARGUMENT);
}

TEST_F(DiscoveryExports, FindAllFillsTheBufferOrSaysItIsTooSmall) {
  char buffer[64];
  ASSERT_EQ(qxAPIDiscoveryFindAll(conn, buffer, sizeof buffer), QX_SUCCESS);
  EXPECT_STREQ(buffer, "DEV2345\nDEV2346");
  char small[15];  // the text needs 16 bytes with its terminator
  EXPECT_EQ(qxAPIDiscoveryFindAll(conn, small, sizeof small), QX_ERROR_LENGTH);
  char exact[16];
  EXPECT_EQ(qxAPIDiscoveryFindAll(conn, exact, sizeof exact), QX_SUCCESS);
  EXPECT_STREQ(exact, "DEV2345\nDEV2346");
}

TEST_F(DiscoveryExports, FindAllWithoutDevicesGivesAnEmptyText) {
  test::SilentPort silent;
  capi::liveHolder(conn)->discovery().engine().setTestSeams(test::loopbackSeams({silent.port()}, 20));
  char buffer[8] = "x";
  ASSERT_EQ(qxAPIDiscoveryFindAll(conn, buffer, sizeof buffer), QX_SUCCESS);
  EXPECT_STREQ(buffer, "");
}

TEST_F(DiscoveryExports, TextsStayValidUntilTheNextFindAndAreKeptPerDevice) {
  char buffer[64];
  ASSERT_EQ(qxAPIDiscoveryFindAll(conn, buffer, sizeof buffer), QX_SUCCESS);
  const char* id = nullptr;
  ASSERT_EQ(qxAPIDiscoveryFind(conn, "dev2345", &id), QX_SUCCESS);
  EXPECT_STREQ(id, "DEV2345");
  const char* first = nullptr;
  ASSERT_EQ(qxAPIDiscoveryGet(conn, "DEV2345", &first), QX_SUCCESS);
  const std::string firstText = first;
  EXPECT_NE(firstText.find("\"connected\": \"1GbE\""), std::string::npos) << firstText;
  const char* owner = nullptr;
  ASSERT_EQ(qxAPIDiscoveryGetValueS(conn, "DEV2345", "interfaces", &owner), QX_SUCCESS);
  EXPECT_STREQ(owner, "USB\n1GbE");
  const char* second = nullptr;
  ASSERT_EQ(qxAPIDiscoveryGet(conn, "DEV2346", &second), QX_SUCCESS);
  EXPECT_NE(std::string(second), firstText);  // not the first device's text
  EXPECT_NE(std::string(second).find("\"deviceid\": \"DEV2346\""), std::string::npos);
  const char* again = nullptr;
  ASSERT_EQ(qxAPIDiscoveryGet(conn, "DEV2345", &again), QX_SUCCESS);
  EXPECT_EQ(again, first);
  EXPECT_EQ(std::string(first), firstText);
  EXPECT_EQ(lastError(), "");
}

TEST_F(DiscoveryExports, FailuresLeaveTheirTextAndALaterCallAsksAgain) {
  const char* json = nullptr;
  EXPECT_EQ(qxAPIDiscoveryGet(conn, "DEV2345", &json), QX_ERROR_DEVICE_NOT_FOUND);
  EXPECT_EQ(lastError(), "Device not found.");
  EXPECT_EQ(json, nullptr);
  const char* id = "untouched";
  EXPECT_EQ(qxAPIDiscoveryFind(conn, "", &id), QX_ERROR_DEVICE_NOT_FOUND);
  EXPECT_STREQ(id, "untouched");
  EXPECT_EQ(lastError(), "No valid device serial string.");
  ASSERT_EQ(qxAPIDiscoveryFind(conn, "dev2345", &id), QX_SUCCESS);
  ASSERT_EQ(qxAPIDiscoveryGet(conn, "DEV2345", &json), QX_SUCCESS);
  EXPECT_NE(std::string(json).find("\"deviceid\": \"DEV2345\""), std::string::npos);
}

TEST_F(DiscoveryExports, PropertiesByTypeAndName) {
  const char* id = nullptr;
  ASSERT_EQ(qxAPIDiscoveryFind(conn, "dev2345", &id), QX_SUCCESS);
  long long value = 0;
  ASSERT_EQ(qxAPIDiscoveryGetValueI(conn, "DEV2345", "serverport", &value), QX_SUCCESS);
  EXPECT_EQ(value, 8004);
  EXPECT_EQ(qxAPIDiscoveryGetValueI(conn, "DEV2345", "serveraddress", &value), QX_ERROR_COMMAND);
  EXPECT_EQ(lastError(), "Property 'serveraddress' of type Integer not found.");
  const char* text = nullptr;
  ASSERT_EQ(qxAPIDiscoveryGetValueS(conn, "DEV2345", "serveraddress", &text), QX_SUCCESS);
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(qxAPIDiscoveryGetValueS(conn, "DEV2345", "serverport", &text), QX_ERROR_COMMAND);
  EXPECT_EQ(lastError(), "Property 'serverport' of type String not found.");
}

// Threads sharing the handle: each discovery call runs whole, one after the
// other (a find replaces the stored texts and the engine's results). Only
// what a call copies out is checked: a text handed out by address lasts
// until the next find, which may be another thread's.
TEST_F(DiscoveryExports, CallsFromSeveralThreadsOnOneHandleRunOneAfterTheOther) {
  constexpr int kRounds = 150;
  std::atomic<int> failures = 0;
  auto check = [&](int code, bool right, const char* what) {
    if (code == QX_SUCCESS && right) return true;
    if (failures++ == 0) ADD_FAILURE() << what << " gave 0x" << std::hex << code;
    return false;
  };
  auto worker = [&] {
    for (int round = 0; round < kRounds && failures == 0; ++round) {
      const char* text = nullptr;
      int code = qxAPIDiscoveryFind(conn, "dev2345", &text);
      if (!check(code, true, "find")) return;
      long long port = 0;
      code = qxAPIDiscoveryGetValueI(conn, "DEV2345", "serverport", &port);
      if (!check(code, port == 8004, "the port")) return;
      code = qxAPIDiscoveryGetValueS(conn, "DEV2345", "serveraddress", &text);
      if (!check(code, true, "the address")) return;
      char all[64] = "";
      code = qxAPIDiscoveryFindAll(conn, all, sizeof all);
      if (!check(code, std::string(all) == "DEV2345\nDEV2346", "find all")) return;
      code = qxAPIDiscoveryGet(conn, "DEV2346", &text);
      if (!check(code, true, "the other device's properties")) return;
    }
  };
  std::thread other(worker);
  worker();
  other.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace qorvex
