// A broker session against the simulated orchestrator, two Cap'n Proto
// kernels and a binmsg server: routing, the orchestrator's lookups and their
// failures, fan-outs, both poll roads, and kernels that stop and come back.
#include "io/protocol/session/broker/broker_rig.hpp"
#if __has_include("simserver/capnp_orchestrator.hpp")
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using test::BrokerRig;

NodePath simDouble(const std::string& device) { return NodePath("/" + device + "/system/sim/double"); }

std::size_t callsOf(simserver::CapnpKernel& kernel, const std::string& method) {
  return kernel.journal().count(method);
}

class BrokerSessionTest : public BrokerRig {};

TEST_F(BrokerSessionTest, ReadsAndSetsReachTheKernelOfEachDevice) {
  ClientConnection& session = connect();
  EXPECT_TRUE(session.isConnected());
  for (const char* device : {kDeviceA, kDeviceB, kBinmsgDevice})
    EXPECT_EQ(session.getDoubleData(simDouble(device)), 1.5) << device;
  EXPECT_EQ(callsOf(*kernelA, "getValues"), 1u);
  EXPECT_EQ(callsOf(*kernelB, "getValues"), 1u);
  // The kernel clamps; the sync set hands back what it applied.
  EXPECT_EQ(session.setDoubleData(simDouble(kDeviceB), 2e6, SetValueMode::sync), 1e6);
  EXPECT_EQ(session.getDoubleData(simDouble(kDeviceB)), 1e6);
  EXPECT_EQ(session.setDoubleData(simDouble(kBinmsgDevice), 2.5, SetValueMode::sync), 2.5);
  EXPECT_THROW(session.getDoubleData(NodePath("/nodevice/x")), QXException);
}

TEST_F(BrokerSessionTest, TheQxTreeIsRoutedAtLaunchAndARoutedDeviceAsksNothing) {
  connect();
  EXPECT_EQ(orchestrator->callCount(), 1u);  // getSelfKernelInfo
  auto qx = onLoop([](Broker& b) { return b.connectionFor(NodePath("/qx/about/revision")); });
  ASSERT_TRUE(qx.hasValue());
  EXPECT_EQ(orchestrator->callCount(), 1u);
  sessions.back()->getDoubleData(simDouble(kDeviceA));
  sessions.back()->getDoubleData(simDouble(kDeviceA));
  const auto requests = orchestrator->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].deviceId, "DEV4567");
  EXPECT_EQ(requests[0].interface, "unknown");
  EXPECT_FALSE(requests[0].disableKernelAutoLaunch);
}

TEST_F(BrokerSessionTest, DeviceLookupsConvertTheInterface) {
  connect();
  struct Case {
    DeviceInterfaceSet interface;
    const char* name;
  };
  const Case cases[] = {{device_interface::none, "none"},
                        {device_interface::usb, "usb"},
                        {device_interface::gbe1, "ip"},
                        {device_interface::pcie, "pcie"},
                        {device_interface::unparsable, "unknown"}};
  std::uint32_t serial = 9000;
  for (const Case& c : cases) {
    // Unknown to the orchestrator: refused, yet the request is journaled.
    auto result = onLoop([&](Broker& b) { return b.connectDevice(DeviceSerial(serial), c.interface, ""); });
    EXPECT_FALSE(result.hasValue());
    const auto request = orchestrator->requests().back();
    EXPECT_EQ(request.deviceId, "DEV" + std::to_string(serial++));
    EXPECT_EQ(request.interface, c.name);
  }
}

struct OrchestratorFault {
  const char* name;
  simserver::OrchestratorFaults faults;
  int code;
};

void PrintTo(const OrchestratorFault& fault, std::ostream* out) { *out << fault.name; }

class OrchestratorFaultTest : public BrokerRig, public ::testing::WithParamInterface<OrchestratorFault> {};

TEST_P(OrchestratorFaultTest, ALookupThatFailsRoutesNothing) {
  ClientConnection& session = connect();
  orchestrator->setFaults(GetParam().faults);
  try {
    session.getDoubleData(simDouble(kDeviceB));
    FAIL() << "no failure";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), GetParam().code) << e.what();
  }
  auto routed = onLoop([](Broker& b) { return b.manager().allServers().size(); });
  EXPECT_EQ(routed, 1u);  // the orchestrator's own kernel only
}

OrchestratorFaultTest::ParamType fault(const char* name, int code, void (*set)(simserver::OrchestratorFaults&)) {
  OrchestratorFault f{name, {}, code};
  set(f.faults);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OrchestratorFaultTest,
    ::testing::Values(fault("err", 0x800E, [](auto& f) { f.errorCode = 5; }),
                      fault("missing_result", 0x800F, [](auto& f) { f.withoutResult = true; }),
                      fault("lost", 0x800C, [](auto& f) { f.closeOnCall = true; }),
                      fault("protocol_2", 0x8000, [](auto& f) { f.protocol = 2; }),
                      fault("uid_of_15_bytes", 0x801F, [](auto& f) { f.uidBytes = 15; })),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrokerSessionTest, ALaunchTheOrchestratorRefusesLeavesTheBrokerUnconnected) {
  simserver::OrchestratorFaults faults;
  faults.errorCode = 2;
  faults.errorMessage = "no kernel for you";
  faults.includeSelf = true;
  orchestrator->setFaults(faults);
  try {
    connect();
    FAIL() << "connected";
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x800E);
    EXPECT_NE(std::string(e.what()).find("no kernel for you"), std::string::npos);
  }
  EXPECT_FALSE(sessions.back()->isConnected());
  try {
    sessions.back()->getDoubleData(simDouble(kDeviceA));
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "Broker not connected to a data server/orchestrator.");
  }
}

TEST_F(BrokerSessionTest, ListingsFanOutInUidOrderAndMergeIntoOneObject) {
  ClientConnection& session = connect();
  for (const char* device : {kBinmsgDevice, kDeviceB, kDeviceA}) session.getDoubleData(simDouble(device));
  PathExpressionList all = PathExpressionList::fromCommaSeparated("/dev*/system/sim/double");
  EXPECT_EQ(session.listNodes(all, 0).size(), 3u);
  const boost::json::object json = boost::json::parse(session.listNodesJson(all, 0)).as_object();
  std::vector<std::string> devices;
  for (const auto& member : json) {
    std::string key(member.key());
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    devices.push_back(key.substr(1, 7));
  }
  EXPECT_EQ(devices, (std::vector<std::string>{kDeviceA, kDeviceB, kBinmsgDevice}));
  EXPECT_EQ(json.size(), 3u);
}

TEST_F(BrokerSessionTest, PathsOfOneKernelAskItOnceAndFailedLookupsCollapse) {
  ClientConnection& session = connect();
  session.getDoubleData(simDouble(kDeviceA));
  PathExpressionList twoOfA = PathExpressionList::fromCommaSeparated("/dev4567/system/sim/double,/dev4567/demods/0/rate");
  session.listNodes(twoOfA, 0);
  EXPECT_EQ(callsOf(*kernelA, "listNodes"), 1u);
  test::LogCapture log(0);
  PathExpressionList unknown = PathExpressionList::fromCommaSeparated("/dev9001/a,/dev9002/a,/dev9003/a");
  try {
    session.listNodes(unknown, 0);
    FAIL();
  } catch (const ApiServerException& e) {
    EXPECT_NE(std::string(e.what()).find("DEV9001"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(log.contains("Collapsing 3 ExceptionOr<void> into one. The dropped exceptions are:")) << log.text();
}

TEST_F(BrokerSessionTest, SubscribedDataArrivesOnBothRoads) {
  ClientConnection& session = connect();
  for (const char* device : {kDeviceA, kBinmsgDevice}) {
    session.setIntegerData(NodePath("/" + std::string(device) + "/demods/0/enable"), 1, SetValueMode::sync);
    session.subscribe(NodePath("/" + std::string(device) + "/demods/0/sample"));
  }
  std::set<std::string> seen;
  auto event = std::make_unique<QXEvent>();
  for (int i = 0; i < 200 && seen.size() < 2; ++i) {
    advance(0.01);
    session.poll(*event, 20);
    if (event->count > 0) {
      std::string device(event->path + 1, 7);
      for (auto& c : device) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.insert(device);
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{kDeviceA, kBinmsgDevice}));
}

// A binmsg kernel's poll used to hold the one loop thread for the caller's
// whole time-out: a module's request on the same thread waited behind it.
TEST_F(BrokerSessionTest, APollOnABinmsgKernelLeavesTheLoopToOtherRequests) {
  ClientConnection& polling = connect();
  polling.subscribe(NodePath("/dev3456/demods/0/sample"));  // no data: the clock stands
  ClientConnection& other = connect();
  std::atomic<bool> pollStarting{false};
  std::atomic<bool> pollReturned{false};
  std::thread poller([&] {
    auto event = std::make_unique<QXEvent>();
    pollStarting = true;
    polling.poll(*event, 3000);
    pollReturned = true;
  });
  while (!pollStarting) std::this_thread::yield();
  // Many round trips, so that most of them overlap the poll on the loop.
  for (int i = 0; i < 100; ++i) other.getDoubleData(simDouble(kDeviceA));
  EXPECT_FALSE(pollReturned.load());
  poller.join();
}

TEST_F(BrokerSessionTest, MixedFamiliesAreRefused) {
  simserver::ServerOptions options;
  options.speed = 0;
  options.model.tolm = true;
  simserver::SimServer tolm(options);
  tolm.start();
  orchestrator->setKernel("DEV1234", entry(tolm.port(), 0x40, false));
  ClientConnection& session = connect(20000ms, 1);  // the level a Tolm server accepts
  session.getDoubleData(simDouble(kDeviceA));
  session.getIntegerData(NodePath("/dev1234/demods/0/enable"));
  try {
    session.isTolmServer();
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()),
              "The Broker is connected to a mix of Tolm and newer data servers. This is not supported");
  }
  sessions.clear();
}

TEST_F(BrokerSessionTest, AKernelStoppedMidSessionFailsAsALostConnectionAndWorksAfterItsRestart) {
  ClientConnection& session = connect(5000ms);
  EXPECT_EQ(session.getDoubleData(simDouble(kDeviceB)), 1.5);
  const std::uint16_t port = kernelB->port();
  kernelB.reset();
  try {
    session.getDoubleData(simDouble(kDeviceB));
    FAIL();
  } catch (const ApiConnectionException& e) {
    EXPECT_EQ(e.code(), 0x800C);
  }
  kernelB = startKernel(*serverB, kDeviceB, port);
  EXPECT_EQ(session.getDoubleData(simDouble(kDeviceB)), 1.5);
  EXPECT_EQ(session.getDoubleData(simDouble(kDeviceA)), 1.5);
}

// The orchestrator's own kernel serves the "qx" tree; once it is dropped, a
// read there names the connection that was lost, not a missing route.
TEST_F(BrokerSessionTest, AReadOnTheTreeOfALostKernelNamesItsAddress) {
  ClientConnection& session = connect(5000ms);
  const NodePath revision("/qx/about/revision");
  session.getIntegerData(revision);
  const auto routed = [&] { return onLoop([](Broker& b) { return b.manager().allServers().size(); }); };
  ASSERT_EQ(routed(), 1u);
  const std::string where = "127.0.0.1:" + std::to_string(kernelA->port());
  kernelA->closeConnections();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (routed() != 0 && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(routed(), 0u);
  try {
    session.getIntegerData(revision);
    FAIL() << "no failure";
  } catch (const ApiConnectionException& e) {
    EXPECT_NE(std::string(e.what()).find("The connection to the kernel at " + where +
                                         " that served /qx/about/revision was lost."),
              std::string::npos)
        << e.what();
  }
  // Another kernel's device still answers.
  EXPECT_EQ(session.getDoubleData(simDouble(kDeviceB)), 1.5);
}

TEST_F(BrokerSessionTest, AKernelLostDuringARequestFailsItAsALostConnection) {
  ClientConnection& session = connect(5000ms);
  session.getDoubleData(simDouble(kDeviceB));
  kernelB->withFaults([](simserver::KernelFaults& f) { f.closeOnCall = {"getValues"}; });
  EXPECT_THROW(session.getDoubleData(simDouble(kDeviceB)), ApiConnectionException);
  PathExpressionList all = PathExpressionList::fromCommaSeparated("/dev*/system/sim/double");
  EXPECT_NO_THROW(session.listNodes(all, 0));  // the lost kernel is no longer routed
}


struct LostMidCall {
  const char* name;
  const char* method;  // the kernel call that never gets its answer
  std::function<void(ClientConnection&)> call;
};

void PrintTo(const LostMidCall& call, std::ostream* out) { *out << call.name; }

class KernelLostMidCallTest : public BrokerRig, public ::testing::WithParamInterface<LostMidCall> {};

// The kernel goes while the call waits for it: the caller learns of a lost
// connection at once, not after the time-out, and the session goes on.
TEST_P(KernelLostMidCallTest, FailsAsALostConnection) {
  ClientConnection& session = connect(20000ms);
  session.getDoubleData(simDouble(kDeviceA));
  session.getDoubleData(simDouble(kDeviceB));
  kernelB->withFaults([](simserver::KernelFaults& f) {
    f.dropAnswers = {GetParam().method};
  });
  const std::size_t before = kernelB->journal().count(GetParam().method);
  std::exception_ptr failure;
  std::thread caller([&] {
    try {
      GetParam().call(session);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  EXPECT_TRUE(kernelB->journal().waitFor(
      [&](const auto& calls) {
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const simserver::KernelCall& c) {
                 return c.method == GetParam().method;
               })) > before;
      },
      5000ms));
  kernelB->closeConnections();
  caller.join();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), ApiConnectionException);
  EXPECT_EQ(session.getDoubleData(simDouble(kDeviceA)), 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KernelLostMidCallTest,
    ::testing::Values(
        LostMidCall{"get", "getValues", [](ClientConnection& c) { c.getDoubleData(simDouble("dev2345")); }},
        LostMidCall{"set", "setValue",
                    [](ClientConnection& c) { c.setDoubleData(simDouble("dev2345"), 0.5, SetValueMode::normal); }},
        LostMidCall{"fan_out", "listNodes",
                    [](ClientConnection& c) {
                      PathExpressionList all = PathExpressionList::fromCommaSeparated("/dev*/system/sim/double");
                      c.listNodes(all, 0);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The loss of a streaming kernel is told by one poll (a lost connection's
// error), never by more: the other kernels' streams go on.
TEST_F(BrokerSessionTest, AKernelLostDuringAPollIsRaisedOnceAndEndsItsStreamOnly) {
  ClientConnection& session = connect(5000ms);
  session.setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  session.subscribe(NodePath("/dev4567/demods/0/sample"));
  std::thread poller([&] {
    auto event = std::make_unique<QXEvent>();
    int raised = 0;
    for (int i = 0; i < 20; ++i) {
      advance(0.01);
      try {
        session.poll(*event, 10);
      } catch (const ApiConnectionException&) {
        ++raised;
      }
    }
    EXPECT_LE(raised, 1);
  });
  kernelA->closeConnections();
  poller.join();
  EXPECT_EQ(session.getDoubleData(simDouble(kBinmsgDevice)), 1.5);
}

}  // namespace
}  // namespace qorvex
#endif
