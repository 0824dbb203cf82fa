#include "qxInterface/qxCore/settings/settings_document.hpp"

#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>

namespace qorvex {
namespace {

using test::messageOf;

struct PathCase {
  const char* name;
  const char* nodePath;
  const char* device;
  const char* element;  // "" : not written
};
void PrintTo(const PathCase& c, std::ostream* os) { test::printFields(c, os); }

class ElementPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ElementPaths, WriterAndReaderAgree) {
  const auto& c = GetParam();
  const auto written = settingsElementPath(c.nodePath, c.device);
  if (*c.element == '\0') {
    EXPECT_FALSE(written);
    return;
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, c.element);
  std::string listed = c.nodePath;
  for (char& ch : listed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(listedPathToElementPath(listed, c.device), written);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ElementPaths,
    ::testing::Values(PathCase{"demodRate", "/dev1234/demods/0/rate", "dev1234", "demods.ch0.rate"},
                      PathCase{"twoDigits", "/dev1234/sigouts/12/range", "dev1234", "sigouts.ch12.range"},
                      PathCase{"digitFirstBelowDevice", "/dev1234/0/value", "dev1234", "ch0.value"},
                      PathCase{"otherDevice", "/dev99/demods/0/rate", "dev1234", ""},
                      PathCase{"caseDiffersInWriter", "/dev1234/demods/0/rate", "DEV1234", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsHeader, CreatedOnceAndUpdatedInPlace) {
  SettingsTree doc;
  doc.put("settings.other", "kept");
  SettingsTree& settings = writeSettingsHeader(doc, {23, 2, 41338});
  settings.add_child("deviceSettings", SettingsTree());
  writeSettingsHeader(doc, {23, 2, 41338});
  EXPECT_EQ(doc.count("settings"), 1u);
  EXPECT_EQ(doc.get<int>("settings.<xmlattr>.format"), 6);
  EXPECT_EQ(doc.get<std::string>("settings.head.version"), "23.2");
  EXPECT_EQ(doc.get<std::string>("settings.head.revision"), "41338");
  EXPECT_EQ(doc.get_child("settings").count("head"), 1u);
  EXPECT_EQ(doc.get<std::string>("settings.other"), "kept");
}

SettingsTree entry(const std::string& type, const std::string& serial, const std::string& mark) {
  SettingsTree e;
  e.put("<xmlattr>.deviceType", type);
  e.put("<xmlattr>.deviceSerial", serial);
  e.put("mark", mark);
  return e;
}

TEST(FindDeviceSettings, ByAttributeBelowSettingsAndFirstOneInTheOldLayout) {
  SettingsTree doc;
  doc.add_child("settings.deviceSettings", entry("VarnLI", "dev1", "a"));
  doc.get_child("settings").add_child("deviceSettings", entry("VarnLI", "dev2", "b"));
  EXPECT_EQ(findDeviceSettings(doc, "deviceSettings", "deviceType", "VarnLI")->get<std::string>("mark"), "a");
  EXPECT_EQ(findDeviceSettings(doc, "deviceSettings", "deviceSerial", "dev2")->get<std::string>("mark"), "b");
  EXPECT_EQ(findDeviceSettings(doc, "deviceSettings", "deviceSerial", "dev3"), nullptr);

  SettingsTree old;
  old.add_child("deviceSettings", entry("PellLI", "dev5", "c"));
  EXPECT_EQ(findDeviceSettings(old, "deviceSettings", "deviceSerial", "anything")->get<std::string>("mark"), "c");
  EXPECT_EQ(findDeviceSettings(old, "other", "deviceSerial", "dev5"), nullptr);
}

class SettingsFiles : public ::testing::Test {
protected:
  ~SettingsFiles() override { detail::settingsWriteFunction() = saved; }
  static SettingsTree sample() {
    SettingsTree doc;
    writeSettingsHeader(doc, {23, 2, 41338}).add_child("deviceSettings", entry("VarnLI", "dev1", "a<&>\"'"));
    return doc;
  }
  std::size_t filesIn() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }
  test::TempDir dir{"qorvex-settings"};
  detail::SettingsWriteFunction saved = detail::settingsWriteFunction();
};

TEST_F(SettingsFiles, RoundTripThroughAFile) {
  const auto file = dir / "s.xml";
  EXPECT_TRUE(ptreeFromFile(file).empty());
  ptreeToFile(sample(), file);
  const std::string text = test::readFile(file);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("\n  <head>"), std::string::npos) << text;
  const SettingsTree back = ptreeFromFile(file);
  EXPECT_EQ(back.get<std::string>("settings.deviceSettings.mark"), "a<&>\"'");
  EXPECT_EQ(filesIn(), 1u);
}

long failingWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(SettingsFiles, WriteFailureLeavesTheOldFileAndNoTemporary) {
  const auto file = dir / "s.xml";
  test::writeFile(file, "old content");
  detail::settingsWriteFunction() = &failingWrite;
  EXPECT_EQ(messageOf([&] { ptreeToFile(sample(), file); }),
            "Unable to write to file " + file.string() + ": No space left on device");
  EXPECT_EQ(test::readFile(file), "old content");
  EXPECT_EQ(filesIn(), 1u);
}

TEST_F(SettingsFiles, MissingDirectoryIsReported) {
  const auto file = dir / "none" / "s.xml";
  EXPECT_EQ(messageOf([&] { ptreeToFile(sample(), file); }),
            "Unable to write to file " + file.string() + ": No such file or directory");
}

TEST_F(SettingsFiles, UnreadableFileIsAnErrorNotAnEmptyDocument) {
  const auto file = dir / "bad.xml";
  test::writeFile(file, "<settings><head></settings>");
  const std::string message = messageOf([&] { ptreeFromFile(file); });
  EXPECT_EQ(message.rfind("Unable to read settings file " + file.string() + ": ", 0), 0u) << message;
  EXPECT_NE(message.find("not valid XML"), std::string::npos) << message;
}

// The texts run to megabytes: each case makes its text only when it runs, so
// that listing or running another test of this program does not build them.
struct HostileCase {
  const char* name;
  std::function<std::string()> text;
  const char* expected;  // part of the message
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string nested(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "<a>";
  for (std::size_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

class HostileDocuments : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDocuments, AreRefusedBeforeParsing) {
  const std::string message = messageOf([&] { parseSettingsText(GetParam().text(), "f.xml"); });
  EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostileDocuments,
    ::testing::Values(
        HostileCase{"deepNesting", [] { return nested(100000); }, "deeper than 256 levels"},
        // Quotes open a value only after "=": in a name they are letters, and
        // the elements after them nest all the same.
        HostileCase{"quoteInAnElementName", [] { return "<s\">" + nested(100000) + "<t\">"; },
                    "deeper than 256 levels"},
        HostileCase{"quoteInAnAttributeName", [] { return "<s a'b='1'>" + nested(100000) + "<t c='d'>"; },
                    "deeper than 256 levels"},
        HostileCase{"entityDeclaration",
                    [] { return std::string("<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><s>&x;</s>"); },
                    "document type"},
        HostileCase{"tooLarge", [] { return std::string((64u << 20) + 1, ' '); },
                    "is 67108865 bytes, more than the limit of 67108864 bytes (64 MiB)"},
        HostileCase{"unterminated", [] { return std::string("<settings><a"); }, "not valid XML"},
        HostileCase{"utf16WithMark", [] { return std::string("\xff\xfe<\0s\0/\0>\0", 10); },
                    "encoded in UTF-16, which is not supported"},
        HostileCase{"utf16BigEndianWithMark", [] { return std::string("\xfe\xff\0<\0s\0/\0>", 10); },
                    "encoded in UTF-16, which is not supported"},
        HostileCase{"utf16WithoutMark", [] { return std::string("<\0s\0/\0>\0", 8); },
                    "encoded in UTF-16, which is not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nodes of the tree cost some hundred bytes each: a document of tiny
// elements is refused by its count before anything is built.
TEST(SettingsText, NodeCountIsLimited) {
  const auto document = [](std::size_t elements, const std::string& element) {
    std::string text = "<s>";
    for (std::size_t i = 1; i < elements; ++i) text += element;
    return text + "</s>";
  };
  const std::string refused = "it holds more than 500000 elements, attributes and comments.";
  EXPECT_NE(messageOf([&] { parseSettingsText(document(kMaxSettingsNodes + 1, "<a/>"), "f.xml"); }).find(refused),
            std::string::npos);
  // Attributes (with their <xmlattr> node) and comments count too.
  EXPECT_NE(messageOf([&] { parseSettingsText(document(kMaxSettingsNodes / 3 + 2, "<a b=\"1\"/>"), "f.xml"); })
                .find(refused),
            std::string::npos);
  EXPECT_NE(messageOf([&] { parseSettingsText(document(kMaxSettingsNodes + 1, "<!---->"), "f.xml"); }).find(refused),
            std::string::npos);
  const SettingsTree tree = parseSettingsText(document(50000, "<a b=\"=\">1</a><!-- = -->"), "f.xml");
  EXPECT_EQ(tree.get_child("s").size(), 2u * 49999);
}

// Below the node count, a text may hold no more nodes than its size pays
// for in memory: dense texts of empty attributes are refused, settings files
// (and dense texts just within) are read.
struct NodeDensityCase {
  const char* name;
  const char* element;
  std::size_t count;  // 0: as many as a text of such elements may hold
  bool read;
};
void PrintTo(const NodeDensityCase& c, std::ostream* os) { *os << c.name; }

class SettingsNodeDensity : public ::testing::TestWithParam<NodeDensityCase> {};

TEST_P(SettingsNodeDensity, RefusesWhatItsSizeCannotHold) {
  const auto& c = GetParam();
  const std::string element = c.element;
  const auto text = [&](std::size_t n) {
    std::string t = "<s>";
    for (std::size_t i = 0; i < n; ++i) t += element;
    return t + "</s>";
  };
  std::size_t count = c.count;
  if (count == 0) {  // nodes of one element: itself, and <xmlattr> and one node per attribute when it has any
    const std::size_t attributes = static_cast<std::size_t>(std::count(element.begin(), element.end(), '='));
    const std::size_t perElement = 1 + (attributes > 0 ? attributes + 1 : 0);
    count = kMaxSettingsNodes / perElement;
    while (1 + count * perElement > maxSettingsNodes(7 + count * element.size())) --count;
  }
  const auto message = messageOf([&] { (void)parseSettingsText(text(count), "f.xml"); });
  if (c.read) {
    EXPECT_EQ(message, test::kNoException);
  } else {
    EXPECT_NE(message.find("Unable to read settings file f.xml: it holds "), std::string::npos) << message;
    EXPECT_NE(message.find("more than a text of that size may hold"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsNodeDensity,
    ::testing::Values(NodeDensityCase{"emptyAttributesBelowTheNodeCount", "<a b=\"\"/>", 166000, false},
                      NodeDensityCase{"emptyAttributesAsManyAsTheSizeHolds", "<a b=\"\"/>", 0, true},
                      NodeDensityCase{"twoEmptyAttributesAsManyAsTheSizeHolds", "<a b=\"\"c=\"\"/>", 0, true},
                      NodeDensityCase{"settingsValuesUpToTheNodeCount", "<rate>1674</rate>", kMaxSettingsNodes - 1,
                                      true},
                      NodeDensityCase{"tinyElementsUpToTheNodeCount", "<a/>", kMaxSettingsNodes - 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsText, NestingAtTheLimitAndQuotedBracketsAreFine) {
  EXPECT_NO_THROW(parseSettingsText(nested(256), "f.xml"));
  EXPECT_THROW(parseSettingsText(nested(257), "f.xml"), QXException);
  const auto tree = parseSettingsText("<s a=\"x>y\"><!-- <b> --><![CDATA[<c>]]><d/></s>", "f.xml");
  EXPECT_EQ(tree.get<std::string>("s.<xmlattr>.a"), "x>y");
  const auto huge = parseSettingsText("<s a=\"" + std::string(1 << 20, 'q') + "\">&#65;&lt;</s>", "f.xml");
  EXPECT_EQ(huge.get<std::string>("s"), "A<");
}

// Random mutations of a settings document: the reader either parses or
// throws QXException, never anything else (run under the sanitizers too).
TEST(SettingsReaderFuzz, MutatedDocumentsParseOrThrowQXException) {
  const std::string seed =
      "<?xml version=\"1.0\"?><settings format=\"6\"><head><version>23.2</version></head>"
      "<deviceSettings deviceType=\"VarnLI\" deviceSerial=\"dev1\"><options><option>PID</option></options>"
      "<nodes><demods><ch0><rate>1674</rate></ch0></demods><v vectortype=\"uint8\">1,2</v>"
      "<c complextype=\"double\"><real>1</real><imag>2</imag></c></nodes></deviceSettings></settings>";
  std::uint64_t state = 88172645463325252ull;
  const auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  const char pieces[] = "<>/!?=\"'&;#x[]-aZ \n";
  for (int round = 0; round < 5000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(next() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = next() % (text.size() + 1);
      switch (next() % 3) {
        case 0: text.insert(at, 1, pieces[next() % (sizeof(pieces) - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1 + next() % 5); break;
        default: if (at < text.size()) text[at] = pieces[next() % (sizeof(pieces) - 1)]; break;
      }
    }
    try {
      parseSettingsText(text, "fuzz.xml");
    } catch (const QXException&) {
    }
  }
}

}  // namespace
}  // namespace qorvex
