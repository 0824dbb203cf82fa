#include "device_settings_fixture.hpp"
#include "support/param_names.hpp"

#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "simserver/message_types.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <filesystem>

namespace qorvex::test {
namespace {

namespace msg = simserver::msg;

TEST_F(DeviceSettingsTest, SaveChangeLoadRestoresEverySettingOfTwoDevices) {
  setDistinctive("dev2345", 0);
  setDistinctive("dev2346", 1);
  const SettingsTree saved45 = snapshot("dev2345");
  const SettingsTree saved46 = snapshot("dev2346");
  EXPECT_EQ(run("save", "dev2345,dev2346"), "");

  const SettingsTree doc = ptreeFromFile(file());
  EXPECT_EQ(findDeviceSettings(const_cast<SettingsTree&>(doc), "deviceSettings", "deviceSerial", "dev2345")
                ->get<std::string>("nodes.oscs.ch0.freq"),
            "12345.678901234567");

  setDistinctive("dev2345", 2);
  setDistinctive("dev2346", 3);
  ASSERT_NE(snapshot("dev2345"), saved45);
  server->journal().clear();
  EXPECT_EQ(run("load", "dev2345,dev2346"), "");
  EXPECT_EQ(snapshot("dev2345"), saved45);
  EXPECT_EQ(snapshot("dev2346"), saved46);

  // Every automatic function was switched off before the first value.
  const boost::regex automatic(automaticFunctionExpression(DeviceType(makeGenericDeviceType("VarnLI", "PID\nBOX"))),
                               boost::regex::perl | boost::regex::icase);
  const auto entries = server->journal().entries();
  std::size_t lastOff = 0, firstValue = entries.size(), offs = 0;
  for (std::size_t i = 0; i < entries.size() && firstValue == entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.type == msg::setInteger && e.value == "0" && boost::regex_match(e.path, automatic)) {
      lastOff = i, ++offs;
    } else if (e.type == msg::setDouble || e.type == msg::setComplex || e.type == msg::vectorBlock ||
               e.type == msg::setBytes) {
      firstValue = i;
    }
  }
  EXPECT_GE(offs, 6u);  // output autorange, 2 extrefs, 2 x 3 PLL, 4 PID, interlock
  EXPECT_LT(lastOff, firstValue);

  // Each reference's demodulator is chosen before the reference is enabled.
  for (const char* ref : {"/dev2345/extrefs/0/", "/dev2345/extrefs/1/", "/dev2346/extrefs/1/"}) {
    std::size_t select = entries.size(), enable = entries.size();
    for (std::size_t i = firstValue; i < entries.size(); ++i) {
      if (entries[i].type != msg::setDouble) continue;
      if (entries[i].path == std::string(ref) + "demodselect") select = std::min(select, i);
      if (entries[i].path == std::string(ref) + "enable") enable = std::min(enable, i);
    }
    EXPECT_LT(select, enable) << ref;
    EXPECT_LT(enable, entries.size()) << ref;
  }
}

TEST_F(DeviceSettingsTest, OneDeviceLoadsByTypeOntoAnotherSerial) {
  setDistinctive("dev2345", 0);
  setDistinctive("dev2346", 4);
  EXPECT_EQ(run("save", "dev2345"), "");
  LogCapture log(4);
  EXPECT_EQ(run("load", "dev2346"), "");
  EXPECT_TRUE(log.contains("Current device serial 'dev2346' differs from the one saved in the settings file: 'dev2345'"))
      << log.text();
  EXPECT_EQ(snapshot("dev2346"), snapshot("dev2345"));
}

TEST_F(DeviceSettingsTest, AMissingEntryNamesItselfWhileTheOthersLoad) {
  setDistinctive("dev2345", 0);
  const SettingsTree saved = snapshot("dev2345");
  EXPECT_EQ(run("save", "dev2345"), "");
  setDistinctive("dev2345", 5);
  EXPECT_EQ(run("load", "dev2345,dev2346"),
            "Settings file " + file().string() + " does not contain device settings for device dev2346");
  EXPECT_EQ(snapshot("dev2345"), saved);
}

TEST_F(DeviceSettingsTest, ASecondSaveWritesFreshValues) {
  EXPECT_EQ(run("save", "dev2345"), "");
  device->setDouble(NodePath("/dev2345/oscs/0/freq"), 4321.5);
  device->sync();
  EXPECT_EQ(run("save", "dev2345"), "");
  EXPECT_EQ(ptreeFromFile(file()).get<std::string>("settings.deviceSettings.nodes.oscs.ch0.freq"), "4321.5");
}

TEST_F(DeviceSettingsTest, AnUnreadableFileIsNeitherReplacedNorLoaded) {
  test::writeFile(file(), "<settings><deviceSettings>");
  const SettingsTree before = snapshot("dev2345");
  const std::string reason = "Unable to read settings file " + file().string() + ": it is not valid XML: ";
  EXPECT_EQ(run("save", "dev2345").rfind("Error during saving of settings. " + reason, 0), 0u);
  EXPECT_EQ(test::readFile(file()), "<settings><deviceSettings>");
  EXPECT_EQ(run("load", "dev2345").rfind("Error during loading of settings. " + reason, 0), 0u);
  EXPECT_EQ(snapshot("dev2345"), before);
}

// The reason a file cannot be loaded or saved, after the context text.
struct FileTroubleCase {
  const char* name;
  const char* command;
  std::function<void(const std::filesystem::path&)> prepare;
  std::string reason;  // after "Unable to read settings file <file>: " or "Unable to write to file <file>: "
};
void PrintTo(const FileTroubleCase& c, std::ostream* os) { *os << c.name; }

class FileTrouble : public DeviceSettingsTest, public ::testing::WithParamInterface<FileTroubleCase> {
protected:
  ~FileTrouble() override { qorvex::detail::settingsWriteFunction() = defaultWrite; }
  qorvex::detail::SettingsWriteFunction defaultWrite = qorvex::detail::settingsWriteFunction();
};

long readOnlyDisk(int, const void*, std::size_t) {
  errno = EROFS;
  return -1;
}

TEST_P(FileTrouble, ErrorTextSaysWhich) {
  const FileTroubleCase& c = GetParam();
  c.prepare(file());
  const bool load = std::string(c.command) == "load";
  const std::string expected = std::string(load ? "Error during loading of settings. Unable to read settings file "
                                                : "Error during saving of settings. Unable to write to file ") +
                               file().string() + ": " + c.reason;
  EXPECT_EQ(run(c.command, "dev2345"), expected);
}

std::string tiny(std::size_t count) {
  std::string text = "<settings>";
  for (std::size_t i = 0; i < count; ++i) text += "<a/>";
  return text + "</settings>";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FileTrouble,
    ::testing::Values(
        FileTroubleCase{"dtd", "load",
                        [](const auto& f) { test::writeFile(f, "<!DOCTYPE settings [<!ELEMENT settings ANY>]><settings/>"); },
                        "it holds a document type declaration (DTD), which settings files never use."},
        FileTroubleCase{"externalEntity", "load",
                        [](const auto& f) {
                          test::writeFile(f, "<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><s>&x;</s>");
                        },
                        "it declares an external entity in a document type declaration (DTD), which settings files "
                        "never use."},
        FileTroubleCase{"tooDeep", "load",
                        [](const auto& f) {
                          std::string text;
                          for (int i = 0; i < 300; ++i) text += "<a>";
                          test::writeFile(f, text);
                        },
                        "it nests elements deeper than 256 levels."},
        FileTroubleCase{"tooManyNodes", "load", [](const auto& f) { test::writeFile(f, tiny(kMaxSettingsNodes)); },
                        "it holds more than 500000 elements, attributes and comments."},
        FileTroubleCase{"oversize", "load",
                        [](const auto& f) {
                          test::writeFile(f, "");
                          std::filesystem::resize_file(f, (64u << 20) + 1);  // sparse: costs no disk
                        },
                        "it is 67108865 bytes, more than the limit of 67108864 bytes (64 MiB) for a settings file."},
        FileTroubleCase{"readOnlyDisk", "save", [](const auto&) { qorvex::detail::settingsWriteFunction() = &readOnlyDisk; },
                        "Read-only file system"}),
    test::CaseName());

TEST_F(DeviceSettingsTest, AnInterruptedSaveWritesNothingAndSaysSo) {
  // The first device's read is held up, so the set below lands during the save.
  simserver::FaultRule hold;
  hold.requestType = msg::getNodes;
  hold.action = simserver::FaultAction::delay;
  hold.delay = std::chrono::milliseconds(300);
  server->faults().add(hold);
  module->setString("device", "dev2345,dev2346");
  module->setString("command", "save");
  module->execute();
  module->setString("filename", "s");  // any set interrupts
  ASSERT_TRUE(waitUntil([this] { return module->finished(); }, std::chrono::seconds(30)));
  EXPECT_EQ(module->getString("errortext"), "Saving of settings interrupted.");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(DeviceSettingsTest, VectorsWhoseTransferFailedAreLeftOutAndNamed) {
  simserver::FaultRule fail;
  fail.requestType = msg::getNodes;
  fail.action = simserver::FaultAction::failVector;
  server->faults().add(fail);
  const std::string error = run("save", "dev2345");
  EXPECT_NE(error.find("/dev2345/simvectors/uint8"), std::string::npos) << error;
  EXPECT_NE(error.find("/dev2345/simvectors/complexdouble"), std::string::npos) << error;
  const SettingsTree doc = ptreeFromFile(file());
  EXPECT_FALSE(doc.get_child_optional("settings.deviceSettings.nodes.simvectors.uint8"));
  EXPECT_TRUE(doc.get_child_optional("settings.deviceSettings.nodes.oscs.ch0.freq"));
}

struct BadEntryCase {
  const char* name;
  const char* element;  // below nodes, after the good values
  const char* xml;
};
void PrintTo(const BadEntryCase& c, std::ostream* os) { test::printFields(c, os); }

class BadEntries : public DeviceSettingsTest, public ::testing::WithParamInterface<BadEntryCase> {};

TEST_P(BadEntries, FailTheLoadBeforeTheFirstWrite) {
  EXPECT_EQ(run("save", "dev2345"), "");
  // Distinct good values, then one malformed element late in the list.
  SettingsTree doc = ptreeFromFile(file());
  SettingsTree& nodes = doc.get_child("settings.deviceSettings.nodes");
  nodes.put("demods.ch0.order", "7");
  nodes.put("oscs.ch0.freq", "777");
  nodes.put_child(GetParam().element, parseSettingsText(GetParam().xml, "case").front().second);
  ptreeToFile(doc, file());
  const SettingsTree before = snapshot("dev2345");
  server->journal().clear();
  const std::string error = run("load", "dev2345");
  EXPECT_EQ(error.rfind("Error during loading of settings. Invalid setting for ", 0), 0u) << error;
  EXPECT_EQ(snapshot("dev2345"), before);
  for (const auto& e : server->journal().entries())
    EXPECT_TRUE(e.type != msg::setDouble && e.type != msg::setInteger) << e.path;
}

INSTANTIATE_TEST_SUITE_P(
    Load, BadEntries,
    ::testing::Values(
        BadEntryCase{"complexWithoutImag", "system.sim.complex", "<c complextype=\"double\"><real>1</real></c>"},
        BadEntryCase{"badVectorToken", "simvectors.uint16", "<v vectortype=\"uint16\">1,x</v>"},
        BadEntryCase{"outOfRangeToken", "simvectors.uint8", "<v vectortype=\"uint8\">300</v>"},
        BadEntryCase{"unknownVectorType", "simvectors.double", "<v vectortype=\"Double\">1</v>"},
        BadEntryCase{"complexVectorWithoutBar", "simvectors.complexdouble",
                     "<v vectortype=\"complex_double\">1</v>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSettingsTest, RefusedValuesAreCountedAndNamedNotThrown) {
  EXPECT_EQ(run("save", "dev2345"), "");
  simserver::FaultRule refuse;
  refuse.requestType = msg::setComplex;
  refuse.action = simserver::FaultAction::error;
  refuse.errorText = "refused";
  server->faults().add(refuse);
  module->setInt("throwonerror", 1);
  EXPECT_EQ(run("load", "dev2345"), "1 setting(s) were not applied: /dev2345/system/sim/complex");
}

// The file holds text for numeric and string nodes alike; only the server's
// node types tell which text was meant as a number.
TEST_F(DeviceSettingsTest, TextInPlaceOfANumberIsNamedButStringNodesAreNot) {
  EXPECT_EQ(run("save", "dev2345"), "");
  SettingsTree doc = ptreeFromFile(file());
  SettingsTree& nodes = doc.get_child("settings.deviceSettings.nodes");
  nodes.put("system.sim.string", "free words");
  nodes.put("oscs.ch0.freq", "&xxe;");
  ptreeToFile(doc, file());
  EXPECT_EQ(run("load", "dev2345"), "1 setting(s) were not applied: /dev2345/oscs/0/freq (no number in the file)");
}

// --- module cycle -------------------------------------------------------------

TEST_F(DeviceSettingsTest, EmptyDeviceFailsExecuteAndRunsNothing) {
  EXPECT_EQ(messageOf([&] { module->execute(); }),
            "Device has not been set. The parameter /device must be set to a device ID in order for the device "
            "settings module to work.");
  EXPECT_TRUE(module->finished());
}

TEST_F(DeviceSettingsTest, IllFormedDeviceListsAreRefused) {
  module->setString("device", "dev2345,");
  EXPECT_EQ(messageOf([&] { module->execute(); }), "One or more device serials in device list 'dev2345,' is ill formed");
}

TEST_F(DeviceSettingsTest, CommandsAreCaseSensitiveAndThrowOnErrorIsClamped) {
  EXPECT_THROW(module->setString("errortext", "x"), QXException);  // read-only
  EXPECT_EQ(run("Save", "DEV2345"), "Unknown command 'Save': nothing was done. Set command to 'read', 'save' or 'load'.");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(module->getInt("finished"), 1);
  module->setInt("throwonerror", 5);
  EXPECT_EQ(module->getInt("throwonerror"), 2);
}

struct MissingFileCase {
  const char* name;
  int throwOnError;
  const char* errorText;  // before the file's name
  bool throws;
};
void PrintTo(const MissingFileCase& c, std::ostream* os) { test::printFields(c, os); }

class MissingFileLoad : public DeviceSettingsTest, public ::testing::WithParamInterface<MissingFileCase> {};

TEST_P(MissingFileLoad, ReportsByThrowOnError) {
  module->setInt("throwonerror", GetParam().throwOnError);
  module->setString("device", "dev2345");
  module->setString("command", "load");
  module->execute();
  ASSERT_TRUE(waitUntil([this] { return module->finished(); }, std::chrono::seconds(30)));
  const std::string expected =
      GetParam().errorText + file().string() + " does not exist.";
  EXPECT_EQ(module->getString("errortext"), expected);
  if (GetParam().throws) {
    // The failure ends the worker; the next execute reports it.
    ASSERT_TRUE(waitUntil([this] { return !module->isRunning(); }, std::chrono::seconds(30)));
    const std::string message = messageOf([&] { module->execute(); });
    EXPECT_EQ(message.rfind("Error during loading of settings: ", 0), 0u) << message;
    EXPECT_NE(message.find("does not exist."), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Load, MissingFileLoad,
                         ::testing::Values(MissingFileCase{"logged", 0, "Settings file ", false},
                                           MissingFileCase{"thrown", 1, "Error during loading of settings. Settings file ", true},
                                           MissingFileCase{"textOnly", 2, "Settings file ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSettingsTest, AReadHandsTheSettingsOverOnce) {
  EXPECT_EQ(run("read", "dev2345"), "");
  CoreNodeTree first, second;
  module->read(first);
  module->read(second);
  EXPECT_TRUE(first.count("/dev2345/oscs/0/freq"));
  EXPECT_FALSE(second.count("/dev2345/oscs/0/freq"));
}

struct NameCase {
  const char* name;
  const char* filename;
  const char* file;
};
void PrintTo(const NameCase& c, std::ostream* os) { test::printFields(c, os); }

class FileNames : public DeviceSettingsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNames, StayInThePathDirectory) {
  module->setString("filename", GetParam().filename);
  EXPECT_EQ(run("save", "dev2345"), "");
  EXPECT_TRUE(std::filesystem::exists(dir / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Module, FileNames,
                         ::testing::Values(NameCase{"doubleExtension", "a.xml", "a.xml.xml"},
                                           NameCase{"parentDirectory", "../sub/name", "subname.xml"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::test
