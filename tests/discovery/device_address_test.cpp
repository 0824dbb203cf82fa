// Device address texts as users write them.
#include "discovery/device_address.hpp"
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <qorvex/result_codes.h>

#include <gtest/gtest.h>

namespace qorvex {
namespace {

struct AddressCase {
  std::string name;
  std::string text;
  std::string error;  // "" when the text parses
  std::uint32_t flags = 0;
  DeviceFamily family = DeviceFamily::None;
  std::uint32_t serial = 0;
  std::string host;
  std::uint16_t port = 0;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name << " \"" << c.text << "\""; }

AddressCase ok(std::string name, std::string text, std::uint32_t flags, DeviceFamily family, std::uint32_t serial,
               std::string host = "", std::uint16_t port = 0) {
  return {std::move(name), std::move(text), "", flags, family, serial, std::move(host), port};
}

AddressCase bad(std::string name, std::string text, std::string error) {
  return {std::move(name), std::move(text), std::move(error), 0, DeviceFamily::None, 0, "", 0};
}

class DeviceAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DeviceAddresses, ParseAsWritten) {
  const auto& c = GetParam();
  if (!c.error.empty()) {
    try {
      parseDeviceAddress(c.text);
      FAIL() << "no error for " << c.text;
    } catch (const QXAPIException& e) {
      EXPECT_EQ(e.code(), QX_ERROR_DEVICE_NOT_FOUND);
      EXPECT_EQ(e.message(), c.error);
    }
    return;
  }
  const DeviceAddress a = parseDeviceAddress(c.text);
  EXPECT_EQ(a.flags, c.flags);
  EXPECT_EQ(a.family, c.family);
  EXPECT_EQ(a.serial, c.serial);
  EXPECT_EQ(a.host, c.host);
  EXPECT_EQ(a.port, c.port);
  EXPECT_EQ(a.type, "");
}

const std::string kPlainIp = "Plain IP should be provided with explicit port number.";
const std::string kPrefixed = "Use prefixed device name (e.g. 'pell-devNNN') in hostname context.";
const std::string kNoSerial = "No valid device serial string.";
using F = DeviceFamily;

const AddressCase kCases[] = {
    ok("Serial", "dev2000", 3, F::Varn, 2000),
    ok("SerialUpperCase", "DEV2000", 3, F::Varn, 2000),
    ok("SerialLeadingZeros", "dev02000", 3, F::Varn, 2000),
    ok("VarnPrefix", "VARN-DEV2000", 3, F::Varn, 2000),
    ok("NoFamilyRange", "dev15000", 2, F::None, 15000),
    ok("AboveAllRanges", "dev24000", 2, F::None, 24000),
    ok("TolmBelow2000", "dev100", 3, F::Tolm, 100),
    ok("TolmHighRange", "dev18000", 3, F::Tolm, 18000),
    ok("PellRange", "dev3001", 3, F::Pell, 3001),
    ok("CorvanRange", "dev8000", 3, F::Corvan, 8000),
    ok("SyncorRange", "dev10000", 3, F::Syncor, 10000),
    ok("BriskRange", "dev12000", 3, F::Brisk, 12000),
    ok("BriskAccRange", "dev16000", 3, F::BriskACC, 16000),
    ok("VarnHighRange", "dev21999", 3, F::Varn, 21999),
    ok("DunelRange", "dev22000", 3, F::Dunel, 22000),
    ok("PellDomainPort", "pell-dev3001.local:8010", 15, F::Pell, 3001, "pell-dev3001.local", 8010),
    ok("PrefixKeepsCaseInHost", "Pell-DEV3001.lab", 7, F::Pell, 3001, "Pell-DEV3001.lab"),
    ok("SerialWithPort", "dev2000:8010", 11, F::Varn, 2000, "", 8010),
    bad("DomainWithoutPrefix", "dev3001.local", kPrefixed),
    bad("PlainIp", "192.168.1.10", kPlainIp),
    ok("IpWithPort", "192.168.1.10:8004", 12, F::None, 0, "192.168.1.10", 8004),
    ok("IpPartsOfThreeDigits", "999.999.999.999:1", 12, F::None, 0, "999.999.999.999", 1),
    ok("HostWithPort", "myhost:8004", 12, F::None, 0, "myhost", 8004),
    ok("Host", "myhost", 4, F::None, 0, "myhost"),
    ok("BriskAccPrefix", "briskacc-dev16001", 3, F::BriskACC, 16001),
    ok("BriskPrefix", "brisk-dev12001", 3, F::Brisk, 12001),
    ok("TolmPrefixInVarnRange", "tolm-dev2500", 3, F::Tolm, 2500),
    ok("CorvanPrefix", "corvan-dev8001", 3, F::Corvan, 8001),
    ok("SyncorPrefix", "syncor-dev10001", 3, F::Syncor, 10001),
    ok("DunelPrefix", "dunel-dev22001", 3, F::Dunel, 22001),
    bad("Empty", "", kNoSerial),
    bad("PortOnly", ":8004", kNoSerial),
    bad("Ipv6", "fe80::1", kNoSerial),
    ok("LargestSerial", "dev4294967295", 2, F::None, 4294967295u),
    ok("LargestPort", "myhost:65535", 12, F::None, 0, "myhost", 65535),
    bad("SerialOutOfRange", "dev99999999999", "Serial 99999999999 is out of range (at most 4294967295)."),
    bad("HostPortOutOfRange", "myhost:70000", "Port 70000 is out of range (at most 65535)."),
    bad("IpPortOutOfRange", "10.0.0.1:65536", "Port 65536 is out of range (at most 65535)."),
    bad("DevicePortOutOfRange", "dev2000:99999", "Port 99999 is out of range (at most 65535)."),
};

INSTANTIATE_TEST_SUITE_P(Texts, DeviceAddresses, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(DeviceAddressLog, ForcedPortIsLogged) {
  test::LogCapture log(0);
  parseDeviceAddress("myhost:8004");
  EXPECT_TRUE(log.contains("Port is specified. Will force port.")) << log.text();
}

}  // namespace
}  // namespace qorvex
