#include "modules/device-settings-save/device_settings_transfer.hpp"

#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

namespace qorvex {
namespace {

using Paths = std::vector<std::string>;

struct OrderCase {
  const char* name;
  Paths listed;
  Paths ordered;
};
void PrintTo(const OrderCase& c, std::ostream* os) { test::printFields(c, os); }

class ExtRefOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ExtRefOrder, PutsDemodSelectBeforeEnableInAnyCase) {
  Paths listed = GetParam().listed;
  orderExtRefSettings(listed);
  EXPECT_EQ(listed, GetParam().ordered);
}

INSTANTIATE_TEST_SUITE_P(
    Load, ExtRefOrder,
    ::testing::Values(
        OrderCase{"upperCase",
                  {"/DEV1/EXTREFS/0/ENABLE", "/DEV1/EXTREFS/0/DEMODSELECT"},
                  {"/DEV1/EXTREFS/0/DEMODSELECT", "/DEV1/EXTREFS/0/ENABLE"}},
        OrderCase{"lowerCase",
                  {"/dev1/extrefs/0/enable", "/dev1/x", "/dev1/extrefs/0/demodselect"},
                  {"/dev1/extrefs/0/demodselect", "/dev1/x", "/dev1/extrefs/0/enable"}},
        OrderCase{"twoReferences",
                  {"/dev1/extrefs/0/enable", "/dev1/extrefs/0/demodselect", "/dev1/extrefs/1/enable",
                   "/dev1/extrefs/1/demodselect"},
                  {"/dev1/extrefs/0/demodselect", "/dev1/extrefs/0/enable", "/dev1/extrefs/1/demodselect",
                   "/dev1/extrefs/1/enable"}},
        OrderCase{"alreadyOrdered",
                  {"/dev1/extrefs/0/demodselect", "/dev1/extrefs/0/enable"},
                  {"/dev1/extrefs/0/demodselect", "/dev1/extrefs/0/enable"}},
        OrderCase{"noReference", {"/dev1/a", "/dev1/b"}, {"/dev1/a", "/dev1/b"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AutoCase {
  const char* name;
  const char* type;
  const char* options;
  const char* path;
  bool matches;
};
void PrintTo(const AutoCase& c, std::ostream* os) { test::printFields(c, os); }

class AutomaticFunctions : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutomaticFunctions, MatchByFamilyAndOptions) {
  const auto& c = GetParam();
  const DeviceType type(makeGenericDeviceType(c.type, c.options));
  const boost::regex e(automaticFunctionExpression(type), boost::regex::perl | boost::regex::icase);
  EXPECT_EQ(boost::regex_match(std::string(c.path), e), c.matches) << automaticFunctionExpression(type);
}

INSTANTIATE_TEST_SUITE_P(
    Load, AutomaticFunctions,
    ::testing::Values(AutoCase{"autorange", "VarnLI", "", "/dev1/sigouts/0/autorange", true},
                      AutoCase{"extrefUpper", "VarnLI", "", "/DEV1/EXTREFS/1/ENABLE", true},
                      AutoCase{"pllWithPidOnVarn", "VarnLI", "PID", "/dev1/plls/0/autobw", true},
                      AutoCase{"pllWithoutPid", "VarnLI", "MF", "/dev1/plls/0/enable", false},
                      AutoCase{"pidOnTolm", "TolmLI", "PID", "/dev1/pids/0/enable", true},
                      AutoCase{"pllOnTolmWithPidOnly", "TolmLI", "PID", "/dev1/plls/0/enable", false},
                      AutoCase{"interlockWithBox", "VarnLI", "BOX", "/dev1/inputpwas/0/inputinterlock", true},
                      AutoCase{"impedanceWithIa", "PellIA", "IA", "/dev1/imps/0/enable", true},
                      AutoCase{"notAWholeMatch", "VarnLI", "", "/dev1/sigouts/0/autorange/x", false}),
    [](const auto& info) { return std::string(info.param.name); });

SettingsTree entryWith(const std::string& element, const std::string& text) {
  SettingsTree entry;
  entry.put("nodes.oscs.ch0.freq", "100");
  entry.put("nodes." + element, text);
  return entry;
}

TEST(PlanDeviceSettings, TypedValuesInListOrderAndMissingElementsSkipped) {
  SettingsTree entry = entryWith("a.ch1.v", "1,2");
  entry.put("nodes.a.ch1.v.<xmlattr>.vectortype", "uint16");
  entry.put("nodes.s", "nan");
  const Paths listed = {"/DEV1/A/1/V", "/dev1/oscs/0/freq", "/dev1/missing", "/dev1/s"};
  const auto steps = planDeviceSettings(entry, listed, "dev1");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].kind, SettingsApplyStep::Kind::vector);
  EXPECT_EQ(steps[0].vector.count, 2u);
  EXPECT_EQ(steps[1].scalar, 100.0);
  EXPECT_EQ(test::messageOf([] { planDeviceSettings(SettingsTree(), {}, "dev1"); }),
            "The device entry of the settings file has no 'nodes' element.");
}

TEST(PlanDeviceSettings, PlainValuesThatAreNoNumberAreListedAndLeftOut) {
  SettingsTree entry = entryWith("text", "some words");
  entry.put("nodes.entity", "&xxe;");
  entry.put("nodes.long", std::string(4000, '9') + "x");
  entry.put("nodes.empty", "");
  std::vector<std::string> notNumbers;
  const auto steps =
      planDeviceSettings(entry, {"/dev1/text", "/dev1/oscs/0/freq", "/dev1/entity", "/dev1/long", "/dev1/empty"},
                         "dev1", &notNumbers);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].scalar, 100.0);
  EXPECT_EQ(notNumbers, (Paths{"/dev1/text", "/dev1/entity", "/dev1/long", "/dev1/empty"}));
}

TEST(NumericNodes, KeepsThePathsTheListingTypesAsNumbers) {
  const std::string listing =
      R"j({"/dev1/a":{"Type":"Double"},"/DEV1/B":{"Type":"Integer (64 bit)"},"/dev1/s":{"Type":"String"},)j"
      R"j("/dev1/untyped":{"Unit":"None"}})j";
  EXPECT_EQ(numericNodes(listing, {"/dev1/s", "/dev1/b", "/dev1/a", "/dev1/untyped", "/dev1/unlisted"}),
            (Paths{"/dev1/b", "/dev1/a"}));
  EXPECT_TRUE(numericNodes("", {"/dev1/a"}).empty());
  EXPECT_TRUE(numericNodes("{not json", {"/dev1/a"}).empty());
}

TEST(PlanDeviceSettings, ASyntaxErrorNamesItsPath) {
  SettingsTree entry = entryWith("v", "1|2,3");
  entry.put("nodes.v.<xmlattr>.vectortype", "8");
  EXPECT_EQ(test::messageOf([&] { planDeviceSettings(entry, {"/dev1/oscs/0/freq", "/dev1/v"}, "dev1"); }),
            "Invalid setting for /dev1/v in the settings file: complex vector element '3' has no '|' between its "
            "parts");
}

// Random entries: planning either succeeds or throws QXException, with no
// server involved (run under the address sanitizer configuration as well).
TEST(PlanDeviceSettingsFuzz, RandomEntriesPlanOrThrowQXException) {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  const char* types[] = {"uint8", "uint16", "uint32", "uint64", "float", "double", "6", "complex_float",
                         "complex_double", "9", "Double", "-1", "99999999999"};
  const char alphabet[] = "0123456789,|-+.eEnaif x";
  for (int round = 0; round < 5000; ++round) {
    SettingsTree entry;
    Paths listed;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "n" + std::to_string(i);
      std::string text;
      for (std::size_t k = next() % 24; k > 0; --k) text += alphabet[next() % (sizeof(alphabet) - 1)];
      SettingsTree& e = entry.put("nodes." + name, text);
      switch (next() % 4) {
        case 0: e.put("<xmlattr>.vectortype", types[next() % (sizeof(types) / sizeof(*types))]); break;
        case 1:
          e.put("<xmlattr>.complextype", "double");
          if (next() % 2) e.put("real", text);
          if (next() % 2) e.put("imag", "1");
          break;
        default: break;
      }
      listed.push_back("/dev1/" + name);
    }
    try {
      for (const auto& step : planDeviceSettings(entry, listed, "dev1")) {
        if (step.kind == SettingsApplyStep::Kind::vector) {
          ASSERT_LE(step.vector.elementType, 8u);
        }
      }
    } catch (const QXException&) {
    }
  }
}

}  // namespace
}  // namespace qorvex
