// The wire format: the request text, and what an answer datagram contributes.
#include "discovery/discovery_message.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex {
namespace {

const std::string kId = "host-0b7e2c1a-1f2d-4c3b-9a8e-123456789abc";

DiscoveryMessage runRequest() { return makeDiscoveryRequest(kId, discovery_flags::servers, {"DEV2000"}, {}); }

std::string answerWith(const std::string& deviceMembers, const std::string& head = R"("request":"qx-discovery-answer","version":"3")") {
  return "{" + head + R"(,"id":")" + kId + R"(","servers":[{"uid":"u1","type":"dataserver","addresses":["9.9.9.9"],"port":8004,"devices":[{"serial":"dev2000")" +
         deviceMembers + "}]}]}";
}

DiscoveryEntries read(const std::string& datagram, const std::string& source = "127.0.0.1") {
  DiscoveryEntries e;
  readDiscoveryDatagram(source, datagram, runRequest(), e);
  return e;
}

TEST(DiscoveryRequest, IsWrittenByteForByte) {
  EXPECT_EQ(writeDiscoveryMessage(runRequest()),
            R"({"request":"qx-discovery-request","version":"3","id":")" + kId + R"(","servers":[]})");
}

TEST(DiscoveryRequest, WritesListsOnlyWithTheirFlagsAndSkipsEmptyTexts) {
  auto m = makeDiscoveryRequest("x", discovery_flags::devices | discovery_flags::servers, {"", "DEV1"}, {"a", ""});
  m.minDiscoveryVersion = 2;
  EXPECT_EQ(writeDiscoveryMessage(m),
            R"({"request":"qx-discovery-request","version":"3","id":"x","minDiscoveryVersion":"2","devices":["DEV1"],"servers":["a"]})");
}

// One device member and what is stored for it.
struct FieldCase {
  std::string name;
  std::string members;
  std::function<void(const DiscoveredDevice&)> check;
};
void PrintTo(const FieldCase& c, std::ostream* os) { test::printFields(c, os); }

class AnswerFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(AnswerFields, AreReadByTheirRules) {
  const auto e = read(answerWith(GetParam().members));
  ASSERT_EQ(e.servers.size(), 1u);
  ASSERT_EQ(e.servers[0].devices.size(), 1u);
  GetParam().check(e.servers[0].devices[0]);
}

const FieldCase kFieldCases[] = {
    {"AvailableInteger", R"(,"available":1)", [](auto& d) { EXPECT_TRUE(d.available); }},
    {"AvailableText", R"(,"available":"1")", [](auto& d) { EXPECT_TRUE(d.available); }},
    {"AvailablePlusZeros", R"(,"available":"+001")", [](auto& d) { EXPECT_TRUE(d.available); }},
    {"AvailableMinusOne", R"(,"available":"-1")", [](auto& d) { EXPECT_FALSE(d.available); }},
    {"AvailableTen", R"(,"available":"10")", [](auto& d) { EXPECT_FALSE(d.available); }},
    {"AvailableBoolean", R"(,"available":true)", [](auto& d) { EXPECT_FALSE(d.available); }},
    {"OwnerNoneInCapitals", R"(,"owner":"NONE")", [](auto& d) { EXPECT_EQ(d.owner, ""); }},
    {"OwnerKept", R"(,"owner":"lab-pc")", [](auto& d) { EXPECT_EQ(d.owner, "lab-pc"); }},
    {"StatusFree", R"(,"status":"free")", [](auto& d) { EXPECT_EQ(d.status, "Available"); }},
    {"StatusFreeCapital", R"(,"status":"Free")", [](auto& d) { EXPECT_EQ(d.status, "Free"); }},
    {"MinServRevZero", R"(,"minServRev":0)", [](auto& d) { EXPECT_EQ(d.minServRev, -1); }},
    {"MinServRevMissing", "", [](auto& d) { EXPECT_EQ(d.minServRev, -1); }},
    {"MinServRevText", R"(,"minServRev":"-7")", [](auto& d) { EXPECT_EQ(d.minServRev, -7); }},
    {"FirmwareRevBeyond32Bits", R"(,"firmwareRev":4294967296)", [](auto& d) { EXPECT_EQ(d.firmwareRev, 0); }},
    {"FirmwareRevTextBeyond64Bits", R"(,"firmwareRev":"99999999999999999999")", [](auto& d) { EXPECT_EQ(d.firmwareRev, 0); }},
    {"FirmwareRevFloat", R"(,"firmwareRev":1.5)", [](auto& d) { EXPECT_EQ(d.firmwareRev, 0); }},
    {"LastRefresh64Bits", R"(,"lastRefresh":"-9223372036854775808")",
     [](auto& d) { EXPECT_EQ(d.lastRefresh, INT64_MIN); }},
    {"Interfaces", R"(,"interfaces":["USB",3,"none","PCIe","warp"])",
     [](auto& d) { EXPECT_EQ(d.interfaces, (std::set<DeviceInterfaceSet>{1, 8, 16})); }},
    {"ConnectedNone", R"(,"connected":"none")", [](auto& d) { EXPECT_EQ(d.connected, 0u); }},
    {"ConnectedUnknownName", R"(,"connected":"warp")", [](auto& d) { EXPECT_EQ(d.connected, 16u); }},
    {"RawLineFeedInText", ",\"options\":\"MF\nPID\"", [](auto& d) { EXPECT_EQ(d.options, "MF\nPID"); }},
    {"AddressReplacedByOrigin", R"(,"address":"1.2.3.4")", [](auto& d) { EXPECT_EQ(d.address, "1.2.3.4"); }},
};

INSTANTIATE_TEST_SUITE_P(Device, AnswerFields, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return info.param.name; });

TEST(DiscoveryAnswer, ServerPortOutsideSixteenBitsReadsAsDefault) {
  // Cut to 16 bits, 70000 would name port 4464 of some other service.
  const auto e = read(R"({"request":"qx-discovery-answer","version":"3","id":")" + kId +
                      R"(","servers":[{"uid":"u","port":70000,"apiVersion":"6","minClientRev":"x"}]})");
  ASSERT_EQ(e.servers.size(), 1u);
  EXPECT_EQ(e.servers[0].port, 0);
  EXPECT_EQ(e.servers[0].apiVersion, 6);
  EXPECT_EQ(e.servers[0].minClientRev, 0);
}

TEST(DiscoveryAnswer, OriginReplacesTheSourceAddress) {
  const std::string head = R"("request":"qx-discovery-answer","version":"3","origin":"10.1.2.3")";
  const auto withOrigin = read(answerWith("", head), "127.0.0.1");
  EXPECT_EQ(withOrigin.servers[0].addresses, std::vector<std::string>{"10.1.2.3"});
  const auto withoutOrigin = read(answerWith(""), "127.0.0.5");
  EXPECT_EQ(withoutOrigin.servers[0].addresses, std::vector<std::string>{"127.0.0.5"});
}

TEST(DiscoveryAnswer, DevicesAreTakenOnlyWhenTheRequestAskedForThem) {
  const std::string text = R"({"request":"qx-discovery-answer","version":"3","id":"x","devices":[{"serial":"dev1"},5]})";
  DiscoveryEntries e;
  readDiscoveryDatagram("127.0.0.9", text, makeDiscoveryRequest("x", discovery_flags::servers, {}, {}), e);
  EXPECT_TRUE(e.devices.empty());
  readDiscoveryDatagram("127.0.0.9", text, makeDiscoveryRequest("x", discovery_flags::devices, {}, {}), e);
  ASSERT_EQ(e.devices.size(), 1u);  // the element 5 is no object: skipped
  EXPECT_EQ(e.devices[0].address, "127.0.0.9");
}

TEST(DiscoveryAnswer, ServerPortsAreTrustedOnlyWhenTheAnswerAnnouncesThem) {
  const std::string servers = R"("servers":[{"uid":"A","type":"dataserver","port":34089,"devices":[]}])";
  const std::string head = R"({"request":"qx-discovery-answer","version":"3","id":")" + kId + R"(",)";
  for (const auto& [flags, announced] : {std::pair{std::string(), false}, std::pair{std::string(R"("flags":"2",)"), false},
                                         std::pair{std::string(R"("flags":"10",)"), true}}) {
    const auto e = read(head + flags + servers + "}");
    ASSERT_EQ(e.servers.size(), 1u) << flags;
    EXPECT_EQ(e.servers[0].port, 34089) << flags;
    EXPECT_EQ(e.servers[0].portAnnounced, announced) << flags;
  }
}

// Version rules: which debug record, and the answer is used in every case.
struct VersionCase {
  std::string name;
  std::string version;  // the JSON value
  std::string record;   // "" for none
};
void PrintTo(const VersionCase& c, std::ostream* os) { test::printFields(c, os); }

class AnswerVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AnswerVersions, AreUsedAndLogged) {
  test::LogCapture log(0);
  const auto e = read(answerWith("", R"("request":"qx-discovery-answer","version":)" + GetParam().version));
  EXPECT_EQ(e.servers.size(), 1u);
  if (GetParam().record.empty()) {
    EXPECT_FALSE(log.contains("Discovery answer sent by")) << log.text();
  } else {
    EXPECT_TRUE(log.contains(GetParam().record)) << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AnswerVersions,
    ::testing::Values(VersionCase{"Three", R"("3")", ""},
                      VersionCase{"Four", R"("4")", "Discovery answer sent by a newer server. Please upgrade client."},
                      VersionCase{"Two", R"("2")", "Discovery answer sent by an outdated server"},
                      VersionCase{"ThreeAsNumber", "3", "Discovery answer sent by an outdated server"},
                      VersionCase{"Beyond32Bits", R"("4294967296")", "Discovery answer sent by an outdated server"}),
    [](const auto& info) { return info.param.name; });

TEST(DiscoveryAnswer, OtherKindsAndOtherIdsContributeNothing) {
  EXPECT_TRUE(read(answerWith("", R"("request":"qx-discovery-request","version":"3")")).servers.empty());
  const std::string otherId = R"({"request":"qx-discovery-answer","version":"3","id":"someone-else","servers":[{"uid":"u"}]})";
  EXPECT_TRUE(read(otherId).servers.empty());
}

// Texts the reader refuses, with the parser's reason.
class UnusableDatagrams : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(UnusableDatagrams, AreRefused) {
  EXPECT_THROW(read(GetParam().second), DiscoveryParseError);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnusableDatagrams,
    ::testing::Values(std::pair<std::string, std::string>{"NotJson", "{\"request\": nope"},
                      std::pair<std::string, std::string>{"Array", "[1,2]"},
                      std::pair<std::string, std::string>{"TrailingComma", R"({"id":"x",})"},
                      std::pair<std::string, std::string>{"Comment", R"({"id":"x" /* c */})"},
                      std::pair<std::string, std::string>{"InvalidUtf8", "{\"id\":\"\xff\xfe\"}"},
                      std::pair<std::string, std::string>{"TooDeep", "{\"a\":" + std::string(40, '[') +
                                                                          std::string(40, ']') + "}"}),
    [](const auto& info) { return info.param.first; });

TEST(DiscoveryAnswer, NonObjectTopLevelSaysSo) {
  try {
    read("17");
    FAIL();
  } catch (const DiscoveryParseError& e) {
    EXPECT_STREQ(e.what(), "not an object");
  }
}

}  // namespace
}  // namespace qorvex
