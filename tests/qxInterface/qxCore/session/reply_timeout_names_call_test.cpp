// A call whose reply does not come (the server's process stopped) fails with
// the time-out error, whose text goes on after "Command timed out." with the
// call, its node path and the wait the connection gave up after. Each kind
// of wait has its own length here, so that the text shows which one ran out.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "support/child_program.hpp"
#include "support/stopped_process.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

BinmsgTimeouts shortWaits() {
  BinmsgTimeouts timeouts;
  timeouts.reply = 300ms;
  timeouts.sync = 400ms;
  timeouts.device = 450ms;
  timeouts.vectorAck = 350ms;
  return timeouts;
}

const std::string kTimedOut = "QXAPITimeoutException with status code: 32781. Command timed out.";
const std::string kDouble = "/dev2345/system/sim/double";
const std::string kSample = "/dev2345/demods/0/sample";

struct TimeoutCase {
  const char* name;
  std::function<void(ClientSession&)> call;
  std::string said;  // what follows "Command timed out."
  friend void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }
};

class ReplyTimeoutNamesCall : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(ReplyTimeoutNamesCall, WithItsPathAndTheWait) {
  test::ChildProgram server(SIMSERVER_PROGRAM, {"--port", "0"});
  const auto port = static_cast<std::uint16_t>(std::stoul("0" + server.readLine()));
  ASSERT_NE(port, 0) << "the simulated server did not start";
  auto connection = std::make_unique<BinmsgConnection>();
  connection->setTimeouts(shortWaits());
  ClientSession session("127.0.0.1", port, std::move(connection), 6);
  session.connect();

  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  ASSERT_TRUE(test::waitUntilStopped(server.pid()));
  std::string text;
  int code = 0;
  try {
    GetParam().call(session);
    ADD_FAILURE() << "the call returned without a reply";
  } catch (const ApiTimeoutException& e) {
    text = e.message();
    code = e.code();
  }
  ::kill(server.pid(), SIGCONT);
  EXPECT_EQ(code, 0x800D);
  EXPECT_EQ(text, kTimedOut + " " + GetParam().said);
}

std::vector<TimeoutCase> cases() {
  const auto one = [](const std::string& path) { return NodePath(path); };
  return {
      {"GetDouble", [=](ClientSession& s) { s.getDouble(one(kDouble)); },
       "No reply to getDouble of '" + kDouble + "' within 300 ms."},
      {"GetInt", [=](ClientSession& s) { s.getInt(one("/dev2345/system/sim/integer")); },
       "No reply to getInt of '/dev2345/system/sim/integer' within 300 ms."},
      {"GetString", [=](ClientSession& s) { s.getString(one("/dev2345/system/sim/string")); },
       "No reply to getString of '/dev2345/system/sim/string' within 300 ms."},
      {"GetComplex", [=](ClientSession& s) { s.getComplex(one("/dev2345/system/sim/complex")); },
       "No reply to getComplex of '/dev2345/system/sim/complex' within 300 ms."},
      {"GetSample", [=](ClientSession& s) { s.getSample(one(kSample)); },
       "No reply to getSample of '" + kSample + "' within 300 ms."},
      {"SetDouble", [=](ClientSession& s) { s.setDouble(one(kDouble), 2.5); },
       "No reply to setDouble of '" + kDouble + "' within 300 ms."},
      {"SyncSetInt", [=](ClientSession& s) { s.syncSetInt(one("/dev2345/system/sim/integer"), 7); },
       "No reply to syncSetInt of '/dev2345/system/sim/integer' within 300 ms."},
      {"SetString", [=](ClientSession& s) { s.setString(one("/dev2345/system/sim/string"), "text"); },
       "No reply to setString of '/dev2345/system/sim/string' within 300 ms."},
      {"SetVector",
       [=](ClientSession& s) {
         const std::vector<std::uint8_t> bytes{'a', 'b'};
         s.setVector(one("/dev2345/awgs/0/commandtable/data"), bytes.data(), 0, bytes.size());
       },
       "No reply to setVector of '/dev2345/awgs/0/commandtable/data' within 350 ms."},
      {"ListNodes",
       [=](ClientSession& s) {
         PathExpressionList paths{NodePath("/dev2345/demods/0")};
         s.listNodes(paths, 0);
       },
       "No reply to listNodes of '/dev2345/demods/0' within 300 ms."},
      {"Get",
       [=](ClientSession& s) {
         PathExpressionList paths{NodePath(kDouble)};
         s.get(paths, 0);
       },
       "No reply to get of '" + kDouble + "' within 300 ms."},
      // The subscribe reads the device's information first: the call named
      // is the subscribe, not the read inside it.
      {"Subscribe", [=](ClientSession& s) { s.subscribe(one(kSample)); },
       "No reply to subscribe of '" + kSample + "' within 300 ms."},
      {"SubscribeAList",
       [=](ClientSession& s) {
         s.subscribeAll({one(kSample), one("/dev2345/demods/1/sample"), one("/dev2345/demods/2/sample")});
       },
       "No reply to subscribe of '" + kSample + "' and 2 more paths within 300 ms."},
      {"Unsubscribe", [=](ClientSession& s) { s.unsubscribe(one(kSample)); },
       "No reply to unsubscribe of '" + kSample + "' within 300 ms."},
      {"Sync", [](ClientSession& s) { s.sync(); }, "No reply to sync within 400 ms."},
      {"EndTransaction",
       [=](ClientSession& s) {
         ASSERT_TRUE(s.beginTransaction());
         s.transactionalSetDouble(one(kDouble), 1.0);
         s.endTransaction();
       },
       "No reply to endTransaction within 400 ms."},
      {"ConnectDevice", [](ClientSession& s) { s.connectDevice("dev2345", "1GbE", ""); },
       "No reply to connectDevice of 'dev2345' within 450 ms."},
  };
}

INSTANTIATE_TEST_SUITE_P(Calls, ReplyTimeoutNamesCall, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
