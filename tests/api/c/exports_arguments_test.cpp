// Argument and handle checks of the exports: null pointers give 0x801F
// before the handle is looked at, bad handles give 0x800C (or 0x801F where
// the function checks the handle itself), and neither touches the
// last-error text.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

struct ArgumentCase {
  std::string name;
  std::function<int(QXConnectionProxy*)> call;
  int expected;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

double d;
unsigned int u;
unsigned long long ull;
char text[64];
wchar_t wide[8];
unsigned char bytes[8];
QXValueType_enum valueType;
QXVectorElementType_enum elementType;
const char* constText;

class NullArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(NullArguments, RefusedBeforeTheHandleAndLeaveTheLastError) {
  QXConnectionProxy* conn = nullptr;
  ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
  // A failing call leaves a text behind, which the refusals must not touch.
  ASSERT_EQ(qxAPIGetValueD(conn, "/a", &d), QX_ERROR_CONNECTION);
  char before[256];
  ASSERT_EQ(qxAPIGetLastError(conn, before, sizeof before), QX_SUCCESS);
  ASSERT_NE(std::strlen(before), 0u);

  EXPECT_EQ(GetParam().call(conn), GetParam().expected);
  EXPECT_EQ(GetParam().call(nullptr), GetParam().expected);  // invalid handle: same answer

  char after[256];
  ASSERT_EQ(qxAPIGetLastError(conn, after, sizeof after), QX_SUCCESS);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
}

constexpr int kInvalid = QX_ERROR_INVALID_ARGUMENT;

INSTANTIATE_TEST_SUITE_P(
    Exports, NullArguments,
    ::testing::Values(
        ArgumentCase{"GetValueDPath", [](QXConnectionProxy* c) { return (int)qxAPIGetValueD(c, nullptr, &d); }, kInvalid},
        ArgumentCase{"GetValueDValue", [](QXConnectionProxy* c) { return (int)qxAPIGetValueD(c, "/a", nullptr); }, kInvalid},
        ArgumentCase{"GetValueILength", [](QXConnectionProxy* c) { return (int)qxAPIGetValueI(c, "/a", nullptr); }, kInvalid},
        ArgumentCase{"GetValueBBuffer", [](QXConnectionProxy* c) { return (int)qxAPIGetValueB(c, "/a", nullptr, &u, 8); }, kInvalid},
        ArgumentCase{"GetValueBLength", [](QXConnectionProxy* c) { return (int)qxAPIGetValueB(c, "/a", bytes, nullptr, 8); }, kInvalid},
        ArgumentCase{"GetStringBuffer", [](QXConnectionProxy* c) { return (int)qxAPIGetValueString(c, "/a", nullptr, &u, 8); }, kInvalid},
        ArgumentCase{"GetStringUnicodeLength", [](QXConnectionProxy* c) { return (int)qxAPIGetValueStringUnicode(c, "/a", wide, nullptr, 8); }, kInvalid},
        ArgumentCase{"GetComplexImag", [](QXConnectionProxy* c) { return (int)qxAPIGetComplexData(c, "/a", &d, nullptr); }, kInvalid},
        ArgumentCase{"GetDemodSample", [](QXConnectionProxy* c) { return (int)qxAPIGetDemodSample(c, "/a", nullptr); }, kInvalid},
        ArgumentCase{"SetValueDPath", [](QXConnectionProxy* c) { return (int)qxAPISetValueD(c, nullptr, 1.0); }, kInvalid},
        ArgumentCase{"SetValueBBytes", [](QXConnectionProxy* c) { return (int)qxAPISetValueB(c, "/a", nullptr, 1); }, kInvalid},
        ArgumentCase{"SetStringText", [](QXConnectionProxy* c) { return (int)qxAPISetValueString(c, "/a", nullptr); }, kInvalid},
        ArgumentCase{"SetStringUnicodeText", [](QXConnectionProxy* c) { return (int)qxAPISetValueStringUnicode(c, "/a", nullptr); }, kInvalid},
        ArgumentCase{"SetVectorData", [](QXConnectionProxy* c) { return (int)qxAPISetVector(c, "/a", nullptr, 5, 1); }, kInvalid},
        ArgumentCase{"SyncSetDValue", [](QXConnectionProxy* c) { return (int)qxAPISyncSetValueD(c, "/a", nullptr); }, kInvalid},
        ArgumentCase{"SyncSetBLength", [](QXConnectionProxy* c) { return (int)qxAPISyncSetValueB(c, "/a", bytes, nullptr, 8); }, kInvalid},
        ArgumentCase{"SyncSetBLengthBeyondBuffer", [](QXConnectionProxy* c) { u = 9; return (int)qxAPISyncSetValueB(c, "/a", bytes, &u, 8); }, kInvalid},
        ArgumentCase{"TransactionalVector", [](QXConnectionProxy* c) { return (int)qxAPITransactionalSetVector(c, "/a", nullptr, 5, 1); }, kInvalid},
        ArgumentCase{"Subscribe", [](QXConnectionProxy* c) { return (int)qxAPISubscribe(c, nullptr); }, kInvalid},
        ArgumentCase{"PollEvent", [](QXConnectionProxy* c) { return (int)qxAPIPollDataEx(c, nullptr, 0); }, kInvalid},
        ArgumentCase{"ListNodesBuffer", [](QXConnectionProxy* c) { return (int)qxAPIListNodes(c, "/a", nullptr, 8, 0); }, kInvalid},
        ArgumentCase{"ConnectDeviceInterface", [](QXConnectionProxy* c) { return (int)qxAPIConnectDevice(c, "dev1", nullptr, nullptr); }, kInvalid},
        ArgumentCase{"EchoDevice", [](QXConnectionProxy* c) { return (int)qxAPIEchoDevice(c, nullptr); }, kInvalid},
        ArgumentCase{"ApiLevel", [](QXConnectionProxy* c) { return (int)qxAPIGetConnectionAPILevel(c, nullptr); }, kInvalid},
        ArgumentCase{"ModCreateHandle", [](QXConnectionProxy* c) { return (int)qxAPIModCreate(c, nullptr, "sweep"); }, kInvalid},
        ArgumentCase{"ModCreateName", [](QXConnectionProxy* c) { return (int)qxAPIModCreate(c, &ull, nullptr); }, kInvalid},
        ArgumentCase{"ModFinished", [](QXConnectionProxy* c) { return (int)qxAPIModFinished(c, 1, nullptr); }, kInvalid},
        ArgumentCase{"ModNextNodeChunks", [](QXConnectionProxy* c) { return (int)qxAPIModNextNode(c, 1, text, 64, &valueType, nullptr); }, kInvalid},
        ArgumentCase{"ModGetChunkEvent", [](QXConnectionProxy* c) { return (int)qxAPIModGetChunk(c, 1, 0, nullptr); }, kInvalid},
        ArgumentCase{"ModGetVectorSize", [](QXConnectionProxy* c) { return (int)qxAPIModGetVector(c, 1, "/a", bytes, nullptr, &elementType, &u); }, kInvalid},
        ArgumentCase{"ModSetByteArray", [](QXConnectionProxy* c) { return (int)qxAPIModSetByteArray(c, 1, "/a", nullptr, 1); }, kInvalid},
        ArgumentCase{"ModSetStringUnicode", [](QXConnectionProxy* c) { return (int)qxAPIModSetStringUnicode(c, 1, "/a", nullptr); }, kInvalid},
        ArgumentCase{"ConnectHost", [](QXConnectionProxy* c) { return (int)qxAPIConnect(c, nullptr, 1); }, kInvalid},
        ArgumentCase{"DiscoveryFindAll", [](QXConnectionProxy* c) { return (int)qxAPIDiscoveryFindAll(c, nullptr, 8); }, kInvalid},
        ArgumentCase{"DiscoveryGetValueI", [](QXConnectionProxy* c) { return (int)qxAPIDiscoveryGetValueI(c, "dev1", "x", nullptr); }, kInvalid}),
    [](const auto& info) { return info.param.name; });

struct HandleCase {
  std::string name;
  std::function<int(QXConnectionProxy*)> call;
  int expected;
};

void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }

class BadHandles : public ::testing::TestWithParam<HandleCase> {};

TEST_P(BadHandles, GiveTheirCode) {
  EXPECT_EQ(GetParam().call(nullptr), GetParam().expected);
  // A destroyed holder's memory no longer carries the live tag.
  alignas(16) unsigned char dead[256] = {};
  EXPECT_EQ(GetParam().call(reinterpret_cast<QXConnectionProxy*>(dead)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, BadHandles,
    ::testing::Values(
        HandleCase{"GetValueD", [](QXConnectionProxy* c) { return (int)qxAPIGetValueD(c, "/a", &d); }, QX_ERROR_CONNECTION},
        HandleCase{"Disconnect", [](QXConnectionProxy* c) { return (int)qxAPIDisconnect(c); }, QX_ERROR_CONNECTION},
        HandleCase{"Connect", [](QXConnectionProxy* c) { return (int)qxAPIConnect(c, "127.0.0.1", 1); }, QX_ERROR_CONNECTION},
        HandleCase{"Poll", [](QXConnectionProxy* c) { return (int)qxAPIPollDataEx(c, reinterpret_cast<QXEvent*>(text), 0); }, QX_ERROR_CONNECTION},
        HandleCase{"ModExecute", [](QXConnectionProxy* c) { return (int)qxAPIModExecute(c, 1); }, QX_ERROR_CONNECTION},
        HandleCase{"DiscoveryFindAll", [](QXConnectionProxy* c) { return (int)qxAPIDiscoveryFindAll(c, text, 64); }, QX_ERROR_CONNECTION},
        HandleCase{"Destroy", [](QXConnectionProxy* c) { return (int)qxAPIDestroy(c); }, QX_ERROR_INVALID_ARGUMENT},
        HandleCase{"GetLastError", [](QXConnectionProxy* c) { return (int)qxAPIGetLastError(c, text, 64); }, QX_ERROR_INVALID_ARGUMENT},
        HandleCase{"DiscoveryFind", [](QXConnectionProxy* c) { return (int)qxAPIDiscoveryFind(c, "1.2.3.4", &constText); }, QX_ERROR_INVALID_ARGUMENT},
        HandleCase{"DiscoveryGet", [](QXConnectionProxy* c) { return (int)qxAPIDiscoveryGet(c, "dev1", &constText); }, QX_ERROR_INVALID_ARGUMENT},
        HandleCase{"DiscoveryGetValueS", [](QXConnectionProxy* c) { return (int)qxAPIDiscoveryGetValueS(c, "dev1", "x", &constText); }, QX_ERROR_INVALID_ARGUMENT}),
    [](const auto& info) { return info.param.name; });

// A port on 127.0.0.1 where nothing listens.
unsigned short closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(ExportsFrame, FailedConnectKeepsItsTextAndLeavesTheHandleUsable) {
  QXConnectionProxy* conn = nullptr;
  ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
  EXPECT_NE(qxAPIConnect(conn, "127.0.0.1", closedPort()), QX_SUCCESS);
  char error[512];
  ASSERT_EQ(qxAPIGetLastError(conn, error, sizeof error), QX_SUCCESS);
  EXPECT_NE(std::strlen(error), 0u);
  // The session went with the failure; the next call fails cleanly.
  EXPECT_EQ(qxAPIGetValueD(conn, "/a", &d), QX_ERROR_CONNECTION);
  EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
}

TEST(ExportsFrame, ImplementationNameMustMatchExactly) {
  QXConnectionProxy* conn = nullptr;
  ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
  for (const char* name : {"", "qxapi_core", "qxAPI_Core "}) {
    EXPECT_EQ(qxAPIConnectEx(conn, "127.0.0.1", 1, QX_API_LEVEL_6, name), QX_ERROR_CONNECTION) << name;
  }
  EXPECT_EQ(qxAPIConnectEx(nullptr, "127.0.0.1", 1, QX_API_LEVEL_6, "other"), QX_ERROR_CONNECTION);
  EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
}

TEST(ExportsFrame, LastErrorNeedsRoomForItsTerminator) {
  QXConnectionProxy* conn = nullptr;
  ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
  char after[8];
  ASSERT_EQ(qxAPIGetLastError(conn, after, sizeof after), QX_SUCCESS);
  EXPECT_STREQ(after, "");
  ASSERT_NE(qxAPIGetValueD(conn, "/a", &d), QX_SUCCESS);
  char full[512];
  ASSERT_EQ(qxAPIGetLastError(conn, full, sizeof full), QX_SUCCESS);
  const auto length = static_cast<unsigned int>(std::strlen(full));
  char exact[512];
  std::memset(exact, 'x', sizeof exact);
  EXPECT_EQ(qxAPIGetLastError(conn, exact, length), QX_ERROR_LENGTH);
  EXPECT_EQ(exact[0], 'x');
  EXPECT_EQ(qxAPIGetLastError(conn, exact, 0), QX_ERROR_LENGTH);
  EXPECT_EQ(qxAPIGetLastError(conn, exact, length + 1), QX_SUCCESS);
  EXPECT_STREQ(exact, full);
  EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
}

TEST(ExportsFrame, ErrorTextsAndClasses) {
  char* message = nullptr;
  int base = -1;
  const struct {
    int code;
    int base;
  } cases[] = {{0, 0}, {0x4000, 0x4000}, {0x4005, 0x4000}, {0x4006, 0x8000}, {0x9001, 0x8000}};
  for (const auto& c : cases) {
    ASSERT_EQ(qxAPIGetError(static_cast<QXResult_enum>(c.code), &message, &base), QX_SUCCESS);
    EXPECT_EQ(base, c.base) << c.code;
  }
  ASSERT_EQ(qxAPIGetError(static_cast<QXResult_enum>(0x1234), &message, nullptr), QX_SUCCESS);
  EXPECT_STREQ(message, "Unknown error code");
  ASSERT_EQ(qxAPIGetError(QX_ERROR_CONNECTION, &message, nullptr), QX_SUCCESS);
  EXPECT_STREQ(message, "Connection invalid");
}

TEST(ExportsFrame, CompileFailureSaysWhy) {
  QXCompileResult* result = qxAPIAllocateCompileResult();
  EXPECT_EQ(qxAPICompileCadl("const x = 1;", "BriskQC", nullptr, 0, nullptr, result), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(result->elfData, nullptr);
  EXPECT_EQ(result->elfSize, 0u);
  EXPECT_STREQ(result->messages,
               "{\"messages\":\"Error: Unsupported device or sequencer type (BriskQC, sequencer: auto). Device types "
               "with an AWG sequencer: Varn, VarnLI, VarnAWG, VarnQA, VarnIA, Corvan4, Corvan8, BriskQA2, BriskQA4, "
               "BriskSG4, BriskSG8, and BriskQC with sequencer qa or sg.\"}");
  qxAPIDeallocateCompileResult(result);
}

}  // namespace
