// Exports against an in-process simulated server: text limits on the wire,
// reconnects, device commands with optional arguments, calls after a
// disconnect, module events the caller never released.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/c/sim_server_connection.hpp"
#include "support/held_port.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

namespace {

namespace simserver = qorvex::simserver;

class ExportsOnSimServer : public qorvex::test::SimServerConnection<::testing::Test> {
protected:
  unsigned int storedLength() {
    std::vector<char> buffer(200000);
    unsigned int length = 0;
    EXPECT_EQ(qxAPIGetValueString(conn, kText, buffer.data(), &length, static_cast<unsigned>(buffer.size())),
              QX_SUCCESS);
    return length - 1;
  }

  // A data acquisition module read until a node with chunks is current, and
  // its first chunk as an event.
  QXModuleEvent* firstChunkOfNewModule(unsigned long long& handle) {
    QXModuleEvent* event = nullptr;
    EXPECT_EQ(qxAPIModCreate(conn, &handle, "dataAcquisitionModule"), QX_SUCCESS);
    EXPECT_EQ(qxAPIModRead(conn, handle, ""), QX_SUCCESS);
    char path[256];
    QXValueType_enum type;
    unsigned long long chunks = 0;
    while (qxAPIModNextNode(conn, handle, path, sizeof path, &type, &chunks) == QX_SUCCESS && chunks == 0) {
    }
    EXPECT_GT(chunks, 0u);
    EXPECT_EQ(qxAPIModGetChunk(conn, handle, 0, &event), QX_SUCCESS);
    return event;
  }

  static constexpr const char* kText = "/dev2345/system/sim/string";
};

TEST_F(ExportsOnSimServer, NarrowTextWithoutNulIsSentAsItsFirst65536Bytes) {
  const std::vector<char> unterminated(70000, 'a');  // no NUL anywhere
  ASSERT_EQ(qxAPISetValueString(conn, kText, unterminated.data()), QX_SUCCESS);
  EXPECT_EQ(storedLength(), 65536u);
}

TEST_F(ExportsOnSimServer, WideTextIsCutAtACharacterBoundary) {
  const std::wstring euros(25000, L'\u20ac');
  ASSERT_EQ(qxAPISetValueStringUnicode(conn, kText, euros.c_str()), QX_SUCCESS);
  EXPECT_EQ(storedLength(), 65535u);
  const std::wstring twoByte(30000, L'\u00e9');
  ASSERT_EQ(qxAPISyncSetValueStringUnicode(conn, kText, twoByte.c_str()), QX_SUCCESS);
  EXPECT_EQ(storedLength(), 60000u);
}

TEST_F(ExportsOnSimServer, ReconnectReplacesTheSession) {
  ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, "qxAPI_Core"), QX_SUCCESS);
  double value = 0;
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_SUCCESS);
  EXPECT_EQ(lastError(), "");
}

TEST_F(ExportsOnSimServer, ANodeOfADeviceNotConnectedIsReportedWithTheConnectedOnes) {
  double value = 0;
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev9999/oscs/0/freq", &value), QX_WARNING_NOTFOUND);
  EXPECT_EQ(lastError(), "Value or node not found: Path '/dev9999/oscs/0/freq'. No device dev9999 is connected to "
                         "the server; connected: dev2345, dev3456.");
  EXPECT_EQ(qxAPISetValueI(conn, "/dev9999/sigouts/0/on", 1), QX_WARNING_NOTFOUND);
  EXPECT_EQ(lastError(), "Value or node not found: Path '/dev9999/sigouts/0/on'. No device dev9999 is connected to "
                         "the server; connected: dev2345, dev3456.");
}

TEST_F(ExportsOnSimServer, CallsAfterDisconnectFailWithACode) {
  ASSERT_EQ(qxAPIDisconnect(conn), QX_SUCCESS);
  double value = 0;
  EXPECT_NE(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_SUCCESS);
  EXPECT_NE(lastError(), "");
  // The handle connects again from here.
  ASSERT_EQ(qxAPIConnect(conn, "127.0.0.1", server->port()), QX_SUCCESS);
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_SUCCESS);
}

TEST_F(ExportsOnSimServer, LostServerGivesConnectionCodesUntilTheHandleConnectsAgain) {
  const std::uint16_t port = server->port();
  const std::string name = "127.0.0.1:" + std::to_string(port);
  double value = 0;
  server->stop();
  server.reset();
  const qorvex::test::HeldPort held(port);  // for the server started again on it below
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_ERROR_CONNECTION);
  EXPECT_EQ(lastError(), "Connection to " + name + " lost: the server closed it.");
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_ERROR_CONNECTION);
  EXPECT_EQ(lastError(), "Not connected to the data server at " + name +
                             ": the connection was lost (the server closed it). Connect again to go on.");
  // Nothing listens there now: a refusal, with the connection code.
  EXPECT_EQ(qxAPIConnect(conn, "127.0.0.1", port), QX_ERROR_CONNECTION);
  simserver::ServerOptions options;
  options.speed = 0;
  options.port = port;
  server = std::make_unique<simserver::SimServer>(options);
  server->start();
  ASSERT_EQ(qxAPIConnect(conn, "127.0.0.1", port), QX_SUCCESS);
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_SUCCESS);
}

TEST_F(ExportsOnSimServer, OptionalDeviceArgumentsBecomeEmptyTexts) {
  const int withNull = qxAPIConnectDevice(conn, "dev2345", "1GbE", nullptr);
  EXPECT_EQ(qxAPIConnectDevice(conn, "dev2345", "1GbE", ""), withNull);
  const int disconnectNull = qxAPIDisconnectDevice(conn, nullptr);
  EXPECT_EQ(qxAPIDisconnectDevice(conn, ""), disconnectNull);
}

TEST_F(ExportsOnSimServer, UnknownModuleHandlesAreNamed) {
  EXPECT_EQ(qxAPIModExecute(conn, 12345), QX_ERROR_GENERAL);
  EXPECT_EQ(lastError(), "No module found for the handle specified.");
  EXPECT_EQ(qxAPIModSetDoubleData(conn, 12345, "duration", 1.0), QX_ERROR_GENERAL);
  EXPECT_EQ(lastError(), "Illegal module handle encountered in attempt to set parameter 'duration'.");
}

TEST_F(ExportsOnSimServer, ModuleEventsAreReleasedOnlyOnce) {
  unsigned long long handle = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "dataAcquisitionModule"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModRead(conn, handle, ""), QX_SUCCESS);
  char path[256];
  QXValueType_enum type;
  unsigned long long chunks = 0;
  QXModuleEvent* event = nullptr;
  while (qxAPIModNextNode(conn, handle, path, sizeof path, &type, &chunks) == QX_SUCCESS && chunks == 0) {
  }
  ASSERT_GT(chunks, 0u);
  ASSERT_EQ(qxAPIModGetChunk(conn, handle, 0, &event), QX_SUCCESS);
  EXPECT_EQ(qxAPIModGetChunk(conn, handle, chunks, &event), QX_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(qxAPIModEventDeallocate(conn, handle, event), QX_SUCCESS);
  EXPECT_EQ(qxAPIModEventDeallocate(conn, handle, event), QX_ERROR_GENERAL);
  EXPECT_EQ(lastError(), "Attempt to free untracked memory.");
  // Events still held by the caller go with the module.
  event = nullptr;
  ASSERT_EQ(qxAPIModGetChunk(conn, handle, 0, &event), QX_SUCCESS);
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

// A path beyond the wire's text limit is refused with its own message before
// anything is sent, and the handle's next call goes through as if nothing
// had been asked.
struct TooLongPathCase {
  const char* name;
  std::function<QXResult_enum(QXConnectionProxy*, const char*)> call;
};
void PrintTo(const TooLongPathCase& c, std::ostream* os) { *os << c.name; }

class TooLongPathCalls : public ExportsOnSimServer, public ::testing::WithParamInterface<TooLongPathCase> {};

TEST_P(TooLongPathCalls, AreRefusedWithTheLimitAndLeaveTheHandleWorking) {
  const std::string path = "/dev2345/" + std::string(70000 - 9, 'a');
  EXPECT_EQ(GetParam().call(conn, path.c_str()), QX_ERROR_LENGTH);
  EXPECT_EQ(lastError(),
            "Path too long: 70000 bytes, the limit is 65535 bytes (path '/dev2345/" + std::string(247, 'a') +
                "...' (70000 bytes))");
  double value = 0;
  ASSERT_EQ(qxAPISetValueD(conn, "/dev2345/system/sim/double", 4.5), QX_SUCCESS);
  EXPECT_EQ(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value), QX_SUCCESS);
  EXPECT_EQ(value, 4.5);
  EXPECT_EQ(lastError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TooLongPathCalls,
    ::testing::Values(TooLongPathCase{"GetValueD",
                                      [](QXConnectionProxy* c, const char* p) {
                                        double d = 0;
                                        return qxAPIGetValueD(c, p, &d);
                                      }},
                      TooLongPathCase{"SetValueD", [](QXConnectionProxy* c,
                                                      const char* p) { return qxAPISetValueD(c, p, 1.0); }},
                      TooLongPathCase{"Subscribe",
                                      [](QXConnectionProxy* c, const char* p) { return qxAPISubscribe(c, p); }}),
    [](const ::testing::TestParamInfo<TooLongPathCase>& info) { return std::string(info.param.name); });

// Every event block goes exactly once, whether the caller released it, cleared
// the module, or only ended the session; the event set reports what it had
// to free itself.
struct HeldEventCase {
  const char* name;
  bool deallocate;
  bool clearModule;
  bool destroyHandle;  // else disconnect
  int forciblyFreed;
};
void PrintTo(const HeldEventCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class HeldModuleEvents : public ExportsOnSimServer, public ::testing::WithParamInterface<HeldEventCase> {};

TEST_P(HeldModuleEvents, AreFreedOnceWhenTheModuleGoes) {
  const HeldEventCase& c = GetParam();
  qorvex::test::LogCapture log(0);
  unsigned long long handle = 0;
  QXModuleEvent* event = firstChunkOfNewModule(handle);
  ASSERT_NE(event, nullptr);
  if (c.deallocate) {
    ASSERT_EQ(qxAPIModEventDeallocate(conn, handle, event), QX_SUCCESS);
  }
  if (c.clearModule) {
    ASSERT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
  }
  if (c.destroyHandle) {
    ASSERT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
    conn = nullptr;
  } else {
    ASSERT_EQ(qxAPIDisconnect(conn), QX_SUCCESS);
  }
  int freed = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("Memory leak detected: 1 pointers are still in repository") != std::string::npos) ++freed;
  }
  EXPECT_EQ(freed, c.forciblyFreed) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, HeldModuleEvents,
    ::testing::Values(HeldEventCase{"HeldAtDestroy", false, false, true, 1},
                      HeldEventCase{"HeldAtDisconnect", false, false, false, 1},
                      HeldEventCase{"HeldAtClearThenDestroy", false, true, true, 1},
                      HeldEventCase{"ReleasedThenClearedThenDestroyed", true, true, true, 0},
                      HeldEventCase{"ReleasedThenDestroyed", true, false, true, 0}),
    [](const ::testing::TestParamInfo<HeldEventCase>& info) { return std::string(info.param.name); });

}  // namespace
