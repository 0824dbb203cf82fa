// The discovery front end: device ids, the server chosen for each device,
// fallback properties, and the getters.
#include "discovery/core_default_device_connectivity.hpp"
#include "responder_fixture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <qorvex/result_codes.h>

#include <gtest/gtest.h>

namespace qorvex {
namespace {

using simserver::ResponderDevice;
using simserver::ResponderOptions;
using Strings = std::vector<std::string>;

class FrontEnd : public ::testing::Test {
protected:
  CoreDefaultDeviceConnectivity connectivity;

  void point(const std::vector<simserver::DiscoveryResponder*>& responders) {
    connectivity.engine().setTestSeams(test::answeredSeams(test::portsOf(responders)));
  }
  void pointNowhere() { connectivity.engine().setTestSeams(test::loopbackSeams({silent_.port()}, 20)); }

private:
  test::SilentPort silent_;
};

// Without any answer, the address alone gives the properties.
struct FallbackCase {
  std::string name;
  std::string address;
  std::string id;
  std::string serverAddress;
  std::uint16_t port;
  int apiLevel;
  Strings interfaces;
};
void PrintTo(const FallbackCase& c, std::ostream* os) { test::printFields(c, os); }

class Fallback : public FrontEnd, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(Fallback, PropertiesComeFromTheAddress) {
  pointNowhere();
  const auto& c = GetParam();
  EXPECT_EQ(connectivity.find(c.address), c.id);
  const DeviceProperties p = connectivity.get(c.id);
  EXPECT_EQ(p.deviceid, c.id);
  EXPECT_EQ(p.serveraddress, c.serverAddress);
  EXPECT_EQ(p.serverport, c.port);
  EXPECT_EQ(p.apilevel, c.apiLevel);
  EXPECT_EQ(p.interfaces, c.interfaces);
  EXPECT_FALSE(p.discoverable);
  EXPECT_EQ(p.devicetype, "");
  EXPECT_EQ(p.minserverrev, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Fallback,
    ::testing::Values(FallbackCase{"Varn", "dev2000", "DEV2000", "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
                      FallbackCase{"LeadingZeros", "dev02000", "DEV2000", "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
                      FallbackCase{"Pell", "pell-dev3001", "DEV3001", "pell-dev3001", 8004, 6, {"PCIe"}},
                      FallbackCase{"PellBySerial", "dev3001", "DEV3001", "pell-dev3001", 8004, 6, {"PCIe"}},
                      FallbackCase{"Tolm", "tolm-dev100", "DEV100", "127.0.0.1", 8005, 1, {"USB"}},
                      FallbackCase{"BriskAcc", "dev16001", "DEV16001", "127.0.0.1", 8004, 6, {"1GbE"}},
                      FallbackCase{"Corvan", "dev8001", "DEV8001", "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
                      FallbackCase{"NoFamily", "dev15000", "DEV15000", "127.0.0.1", 8004, 6, {}},
                      FallbackCase{"SerialWithPort", "dev2000:8123", "DEV2000", "127.0.0.1", 8123, 6, {"USB", "1GbE"}},
                      FallbackCase{"PellHostAndPort", "pell-dev3001.local:8010", "DEV3001", "pell-dev3001.local", 8010,
                                   6, {"PCIe"}},
                      FallbackCase{"IpAndPort", "192.168.1.10:8004", "192.168.1.10", "192.168.1.10", 8004, 6, {}},
                      FallbackCase{"Host", "myhost", "MYHOST", "myhost", 8004, 6, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(FrontEnd, ExplicitHostRunsNoDiscovery) {
  auto responder = test::startResponder(test::responderOptions("A", {test::responderDevice("A", "dev3001", "PellLI")}));
  point({responder.get()});
  EXPECT_EQ(connectivity.find("pell-dev3001.local:8010"), "DEV3001");
  EXPECT_EQ(connectivity.find("127.0.0.1:8004"), "127.0.0.1");
  EXPECT_TRUE(responder->requests().empty());
  EXPECT_FALSE(connectivity.get("DEV3001").discoverable);
}

TEST_F(FrontEnd, FindTakesTheDiscoveredDevice) {
  auto d = test::responderDevice("A", "dev2345");
  d.options = "\nMF\n\nPID\n";
  d.status = "free";
  d.firmwareRev = 70000;
  auto responder = test::startResponder(test::responderOptions("A", {d}));
  point({responder.get()});
  EXPECT_EQ(connectivity.find("dev2345"), "DEV2345");
  const DeviceProperties p = connectivity.get("dev2345");
  EXPECT_TRUE(p.discoverable);
  EXPECT_EQ(p.devicetype, "VarnLI");
  EXPECT_EQ(p.serveraddress, "127.0.0.1");
  EXPECT_EQ(p.serverport, 8004);  // the port the responder announced
  EXPECT_EQ(p.interfaces, (Strings{"USB", "1GbE"}));
  EXPECT_EQ(p.options, (Strings{"MF", "", "PID"}));
  EXPECT_EQ(p.status, "Available");
  EXPECT_TRUE(p.available);
  EXPECT_EQ(p.firmwarerev, 70000u);
  EXPECT_EQ(p.minserverrev, 4294967295u);  // the server sent 0
  EXPECT_EQ(connectivity.getPropInteger("DEV2345", "minserverrev"), 4294967295);
}

// A server on any other port than the default is reached where it listens,
// whether the device is found alone or listed with all others.
TEST_F(FrontEnd, TheAnnouncedServerPortIsStored) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.servers[0].port = 34089;
  auto responder = test::startResponder(options);
  point({responder.get()});
  EXPECT_EQ(connectivity.find("dev2345"), "DEV2345");
  EXPECT_EQ(connectivity.get("DEV2345").serverport, 34089);
  EXPECT_EQ(connectivity.findAll(), (Strings{"DEV2345"}));
  EXPECT_EQ(connectivity.getPropInteger("DEV2345", "serverport"), 34089);
}

TEST_F(FrontEnd, UnconnectedDeviceIsReachedThroughLoopback) {
  auto far = test::responderOptions("FAR", {test::responderDevice("FAR", "dev2345")});
  far.origin = "10.20.30.40";
  auto farResponder = test::startResponder(far);
  auto nearResponder = test::startResponder(test::responderOptions("NEAR", {test::responderDevice("NEAR", "dev2345")}));
  point({farResponder.get(), nearResponder.get()});
  connectivity.find("dev2345");
  EXPECT_EQ(connectivity.get("DEV2345").serveraddress, "127.0.0.1");
}

TEST_F(FrontEnd, ConnectedDeviceIsReachedThroughItsServer) {
  // Listed first by a server it is not connected to, then by its own.
  auto other = test::responderOptions("OTHER", {test::responderDevice("OTHER", "dev2345")});
  auto listedByOther = test::responderDevice("OTHER", "dev2345");
  listedByOther.connectedServerUid = "OWN";
  listedByOther.connected = "1GbE";
  other.devices = {listedByOther};
  auto own = test::responderOptions("OWN", {listedByOther});
  own.devices[0].serverUid = "OWN";
  own.origin = "10.9.8.7";
  own.servers[0].serverVersion = "23.02.4";
  own.servers[0].minClientRev = 123;
  auto a = test::startResponder(other);
  auto b = test::startResponder(own);
  point({a.get(), b.get()});
  connectivity.find("dev2345");
  const auto p = connectivity.get("DEV2345");
  EXPECT_EQ(p.serveraddress, "10.9.8.7");
  EXPECT_EQ(p.connected, "1GbE");
  EXPECT_EQ(p.serverversion, "23.02.4");
  EXPECT_EQ(p.minclientrev, 123u);
}

TEST_F(FrontEnd, ConnectedCandidatesRankByInterface) {
  auto usb = test::responderOptions("U", {});
  auto d1 = test::responderDevice("U", "dev2345");
  d1.connected = "USB";
  d1.interfaces = {"1GbE"};
  usb.devices = {d1};
  usb.origin = "10.0.0.1";
  auto pcie = test::responderOptions("P", {});
  auto d2 = test::responderDevice("P", "dev2345");
  d2.connected = "USB";
  d2.interfaces = {"PCIe"};
  pcie.devices = {d2};
  pcie.origin = "10.0.0.2";
  auto a = test::startResponder(usb);
  auto b = test::startResponder(pcie);
  point({a.get(), b.get()});
  connectivity.find("dev2345");
  EXPECT_EQ(connectivity.get("DEV2345").serveraddress, "10.0.0.2");
}

TEST_F(FrontEnd, PellInterfacesAreGatheredOverServers) {
  auto d1 = test::responderDevice("A", "dev3001", "PellLI");
  d1.interfaces = {"USB"};
  auto d2 = test::responderDevice("B", "dev3001", "PellLI");
  d2.interfaces = {"1GbE", "PCIe"};
  auto a = test::startResponder(test::responderOptions("A", {d1}));
  auto bOptions = test::responderOptions("B", {d2});
  bOptions.servers[0].type = "DataServer";  // any letter case
  auto b = test::startResponder(bOptions);
  point({a.get(), b.get()});
  EXPECT_EQ(connectivity.find("dev3001"), "DEV3001");
  EXPECT_EQ(connectivity.get("DEV3001").interfaces, (Strings{"PCIe", "USB", "1GbE"}));
}

TEST_F(FrontEnd, OtherServerTypesAreNotAsked) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.servers[0].type = "webserver";
  auto responder = test::startResponder(options);
  point({responder.get()});
  EXPECT_TRUE(connectivity.findAll().empty());
  connectivity.find("dev2345");
  EXPECT_FALSE(connectivity.get("DEV2345").discoverable);
}

// Servers report serials in lower case; findAll used to list them so while
// get looked them up upper-cased and answered "Device not found.".
TEST_F(FrontEnd, FindAllListsEachDeviceOnceUpperCased) {
  auto own = test::responderOptions("OWN", {});
  own.origin = "10.1.1.1";
  auto d = test::responderDevice("OWN", "dev2345");
  d.connectedServerUid = "OWN";
  own.devices = {d, test::responderDevice("OWN", "dev3456", "PellLI")};
  auto first = test::responderOptions("FIRST", {});
  first.origin = "10.2.2.2";
  auto seenByFirst = d;
  seenByFirst.serverUid = "FIRST";
  first.devices = {seenByFirst};
  auto a = test::startResponder(first);
  auto b = test::startResponder(own);
  point({a.get(), b.get()});
  EXPECT_EQ(connectivity.findAll(), (Strings{"DEV2345", "DEV3456"}));
  EXPECT_EQ(connectivity.get("dev2345").serveraddress, "10.1.1.1");
  EXPECT_EQ(connectivity.get("DEV3456").serveraddress, "10.1.1.1");  // as its entry says
  EXPECT_EQ(connectivity.getPropString("dev2345", "deviceid"), "DEV2345");
}

TEST_F(FrontEnd, GettersTakeExactNames) {
  pointNowhere();
  connectivity.find("dev2000");
  EXPECT_EQ(connectivity.getPropString("DEV2000", "interfaces"), "USB\n1GbE");
  EXPECT_EQ(connectivity.getPropString("DEV2000", "serveraddress"), "127.0.0.1");
  EXPECT_EQ(connectivity.getPropInteger("DEV2000", "serverport"), 8004);
  EXPECT_EQ(connectivity.getPropInteger("DEV2000", "discoverable"), 0);
  const auto expectError = [](auto&& call, int code, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "no error for " << text;
    } catch (const QXAPIException& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_EQ(e.message(), text);
    }
  };
  expectError([&] { connectivity.getPropInteger("DEV2000", "serverPort"); }, QX_ERROR_COMMAND,
              "Property 'serverPort' of type Integer not found.");
  expectError([&] { connectivity.getPropInteger("DEV2000", "serveraddress"); }, QX_ERROR_COMMAND,
              "Property 'serveraddress' of type Integer not found.");
  expectError([&] { connectivity.getPropString("DEV2000", "serverport"); }, QX_ERROR_COMMAND,
              "Property 'serverport' of type String not found.");
  expectError([&] { connectivity.getPropString("DEV9", "deviceid"); }, QX_ERROR_DEVICE_NOT_FOUND, "Device not found.");
  expectError([&] { connectivity.get("DEV9"); }, QX_ERROR_DEVICE_NOT_FOUND, "Device not found.");
  expectError([&] { connectivity.find(""); }, QX_ERROR_DEVICE_NOT_FOUND, "No valid device serial string.");
}

TEST_F(FrontEnd, JsonOfAFallbackEntry) {
  pointNowhere();
  connectivity.find("dev2000");
  EXPECT_EQ(connectivity.getJson("dev2000"),
            "{\n"
            "    \"timestamp\": \"0\",\n"
            "    \"deviceid\": \"DEV2000\",\n"
            "    \"devicetype\": \"\",\n"
            "    \"serveraddress\": \"127.0.0.1\",\n"
            "    \"serverport\": \"8004\",\n"
            "    \"apilevel\": \"6\",\n"
            "    \"serverversion\": \"\",\n"
            "    \"minclientrev\": \"0\",\n"
            "    \"discoverable\": \"false\",\n"
            "    \"interfaces\": [\n"
            "        \"USB\",\n"
            "        \"1GbE\"\n"
            "    ],\n"
            "    \"connected\": \"\",\n"
            "    \"available\": \"false\",\n"
            "    \"owner\": \"\",\n"
            "    \"status\": \"\",\n"
            "    \"statusflags\": \"0\",\n"
            "    \"options\": \"\",\n"
            "    \"firmwarerev\": \"0\",\n"
            "    \"minserverrev\": \"0\"\n"
            "}\n");
}

TEST_F(FrontEnd, JsonShowsTheUnsignedMinServerRevision) {
  auto responder = test::startResponder(test::responderOptions("A", {test::responderDevice("A", "dev2345")}));
  point({responder.get()});
  connectivity.find("dev2345");
  EXPECT_NE(connectivity.getJson("DEV2345").find("\"minserverrev\": \"4294967295\""), std::string::npos);
}

TEST_F(FrontEnd, MalformedAnswersLeaveTheFallback) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.fault = simserver::ResponderFault::notJson;
  auto responder = test::startResponder(options);
  point({responder.get()});
  EXPECT_EQ(connectivity.find("dev2345"), "DEV2345");
  EXPECT_FALSE(connectivity.get("DEV2345").discoverable);
}

}  // namespace
}  // namespace qorvex
