#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "qxInterface/qxCore/save/common/save_file_base.hpp"
#include "qxInterface/qxCore/save/common/save_template.hpp"
#include "support/exception_text.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/xml_text.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

struct NameCase {
  const char* label;
  std::string input;
  std::string stem;    // makeFileStem
  std::string folder;  // makeNumberedFolderName(input, 7)
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SaveNamingTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveNamingTest, StemAndFolderAreSingleSafeComponents) {
  const auto& c = GetParam();
  EXPECT_EQ(makeFileStem(c.input), c.stem);
  EXPECT_EQ(makeNumberedFolderName(c.input, 7), c.folder);
  for (const auto& name : {makeFileStem(c.input), makeNumberedFolderName(c.input, 7),
                           makeNumberedFileName(c.input, 3, "csv")}) {
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_EQ(name.find('\0'), std::string::npos) << name;
    EXPECT_NE(name, "..");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveNamingTest,
    ::testing::Values(
        NameCase{"DemodPath", "/dev1234/demods/0/sample", "dev1234_demods_0_sample", "_dev1234_demods_0_sample_007"},
        NameCase{"DottedPath", "/dev1234/demods/0/sample.x.avg", "dev1234_demods_0_sample_x_avg",
                 "_dev1234_demods_0_sample.x.avg_007"},
        NameCase{"Empty", "", "", "_007"}, NameCase{"Slash", "/", "", "__007"},
        NameCase{"Ampersand", "R&D", "R&D", "R&amp;D_007"},
        // Decoded once by module saving; a second decoding would make "/".
        NameCase{"EncodedSlash", "&#47;..&#47;escape", "&#47;__&#47;escape", "&#47;..&#47;escape_007"},
        NameCase{"Backslash", "a\\b", "a_b", "a_b_007"}, NameCase{"Parent", "..", "__", ".._007"},
        NameCase{"Nul", std::string("a\0b", 3), "a_b", "a_b_007"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SaveNaming, NumbersWidenBeyondTheirMinimumDigits) {
  EXPECT_EQ(makeNumberedFileName("dev1234_demods_0_sample", 12, "txt"), "dev1234_demods_0_sample_00012.txt");
  EXPECT_EQ(makeNumberedFileName("dev1234_demods_0_sample", 123456, "txt"), "dev1234_demods_0_sample_123456.txt");
  EXPECT_EQ(makeNumberedFolderName("sweep", 1234), "sweep_1234");
  EXPECT_EQ(makeNumberedFileName("", 1, "h5"), "_00001.h5");
}

TEST(SaveNaming, EscapedNamesStayAsTheyAre) {
  EXPECT_EQ(makeNumberedFolderName("R&amp;D", 7), "R&amp;D_007");
}

// The module's file name passes decodeNumericEntities once: the folder made
// from it must not be decoded again into a path.
TEST(SaveNaming, DoublyEncodedSlashNeverBecomesAPath) {
  std::string name = "&#38;#47;..&#38;#47;escape";
  decodeNumericEntities(name);
  ASSERT_EQ(name, "&#47;..&#47;escape");
  const auto folder = makeNumberedFolderName(name, 0);
  EXPECT_EQ(folder.find('/'), std::string::npos);
  EXPECT_EQ(folder, "&#47;..&#47;escape_000");
}

TEST(SaveNaming, GridTexts) {
  EXPECT_STREQ(gridModeText(0), "off");
  EXPECT_STREQ(gridModeText(4), "exact");
  EXPECT_STREQ(gridModeText(9), "nearest");
  EXPECT_STREQ(gridOperationText(2), "stdev");
  EXPECT_STREQ(gridOperationText(3), "replace");
  EXPECT_STREQ(gridDirectionText(2), "bidirectional");
  EXPECT_STREQ(gridDirectionText(7), "forward");
}

struct TemplateCase {
  const char* label;
  std::string text;
  std::string header;
  std::string row;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.label; }

class SaveTemplateParse : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(SaveTemplateParse, LastLineIsTheRow) {
  const auto t = parseSaveTemplateText(GetParam().text);
  EXPECT_EQ(t.header, GetParam().header);
  EXPECT_EQ(t.row, GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Templates, SaveTemplateParse,
                         ::testing::Values(TemplateCase{"Empty", "", "", ""},
                                           TemplateCase{"OneLine", "row\n", "", "row\n"},
                                           TemplateCase{"NoFinalNewline", "a\nrow", "a\n", "row\n"},
                                           TemplateCase{"EndsInEmptyLine", "a\nb\n\n", "a\nb\n", "\n"},
                                           TemplateCase{"CrLf", "a\r\nrow\r\n", "a\r\n", "row\r\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SaveTemplateFile, MissingTemplateIsCreatedFromTheDefault) {
  test::TempDir dir;
  const auto path = boost::filesystem::path(dir.str()) / "sub" / "savefile_template.txt";
  const auto t = loadSaveTemplate("h1\r\nrow\r\n", path, false);
  EXPECT_EQ(t.header, "h1\r\n");
  EXPECT_EQ(t.row, "row\r\n");
  EXPECT_EQ(test::readFile(path.string()), "h1\r\nrow\r\n");
}

TEST(SaveTemplateFile, WhatAKilledFirstWriteLeftGoesAtTheNextLoad) {
  test::TempDir dir;
  const auto path = boost::filesystem::path(dir.str()) / "savefile_template.txt";
  // A process killed while it wrote the default, while another wrote it whole.
  const pid_t child = ::fork();
  if (child == 0) {
    test::writeFile(unfinishedPathFor(path).string(), "h1\r\n");
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  test::writeFile(path.string(), "h1\r\nrow\r\n");
  EXPECT_EQ(loadSaveTemplate("h1\r\nrow\r\n", path, false).row, "row\r\n");
  std::vector<std::string> names;
  for (const auto& entry : sfs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"savefile_template.txt"});
}

// A template file already on disk: used as it is, replaced by the default
// when an interrupted write cut it, or refused when its row is blank.
struct StoredTemplateCase {
  const char* label;
  std::string stored;
  std::string row;      // the row loaded, when loading succeeds
  std::string content;  // the file afterwards
  const char* refusal;  // part of the error, or nullptr
};

void PrintTo(const StoredTemplateCase& c, std::ostream* os) { *os << c.label; }

class StoredTemplateTest : public ::testing::TestWithParam<StoredTemplateCase> {};

constexpr const char* kDefaultTemplate = "head ${year}\r\n${frequency}\t${realz}\r\n";

TEST_P(StoredTemplateTest, IsUsedReplacedOrRefused) {
  test::TempDir dir;
  const auto path = dir / "savefile_template.txt";
  test::writeFile(path, GetParam().stored);
  const auto message = test::messageOf<QXException>([&] {
    EXPECT_EQ(loadSaveTemplate(kDefaultTemplate, boost::filesystem::path(path.string()), false).row, GetParam().row);
  });
  if (GetParam().refusal == nullptr) {
    EXPECT_EQ(message, test::kNoException);
  } else {
    EXPECT_NE(message.find(GetParam().refusal), std::string::npos) << message;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  }
  EXPECT_EQ(test::readFile(path), GetParam().content);
  EXPECT_EQ(std::distance(sfs::directory_iterator(dir.path()), sfs::directory_iterator()), 1) << "a file left beside";
}

INSTANTIATE_TEST_SUITE_P(
    Templates, StoredTemplateTest,
    ::testing::Values(
        StoredTemplateCase{"Empty", "", "${frequency}\t${realz}\r\n", kDefaultTemplate, nullptr},
        StoredTemplateCase{"CutInTheHeader", "head ${ye", "${frequency}\t${realz}\r\n", kDefaultTemplate, nullptr},
        StoredTemplateCase{"CutInTheRow", "head ${year}\r\n${frequency}", "${frequency}\t${realz}\r\n",
                           kDefaultTemplate, nullptr},
        StoredTemplateCase{"UsersOwn", "mine\n${realz}\n", "${realz}\n", "mine\n${realz}\n", nullptr},
        StoredTemplateCase{"BlankRow", "mine\n \r\n", "", "mine\n \r\n", "is damaged"}),
    [](const auto& info) { return std::string(info.param.label); });

class SaveFileBaseTest : public ::testing::Test {
protected:
  test::TempDir dir;
};

TEST_F(SaveFileBaseTest, FolderChangeStartsNumberingAgain) {
  SaveFileBase file("/dev1/demods/0/sample", dir.str(), "run", "txt");
  file.openFile(false);
  file.stream << "0123456789";
  file.nextFile();
  EXPECT_EQ(file.fileCounter, 1u);
  EXPECT_EQ(file.savedBytes(), 10u);
  file.setFolderIndex(0);
  EXPECT_EQ(file.fileCounter, 1u);
  file.setFolderIndex(3);
  EXPECT_EQ(file.fileCounter, 0u);
  EXPECT_EQ(file.savedBytes(), 0u);
  EXPECT_EQ(file.filePath(""), (dir / "run_003" / "dev1_demods_0_sample_00000.txt").string());
  EXPECT_TRUE(sfs::is_regular_file(dir / "run_000" / "dev1_demods_0_sample_00000.txt"));
}

TEST_F(SaveFileBaseTest, NextFileWithoutOpenFileStillAdvances) {
  SaveFileBase file("/a", dir.str(), "run", "txt");
  file.fileBytes = 5;
  file.nextFile();
  EXPECT_EQ(file.fileCounter, 1u);
  EXPECT_EQ(file.totalBytes, 5u);
}

TEST_F(SaveFileBaseTest, AFileWhereTheFolderShouldBeRaisesWithThePath) {
  test::writeFile(dir / "run_000", "in the way");
  SaveFileBase file("/a", dir.str(), "run", "txt");
  const auto message = test::messageOf<QXException>([&] { file.openFile(false); });
  EXPECT_NE(message.find((dir / "run_000").string()), std::string::npos) << message;
  EXPECT_FALSE(file.folderCreated);
}

TEST_F(SaveFileBaseTest, AFailedWriteRaisesWithThePathAndTheSystemError) {
  sfs::create_directories(dir / "run_000");
  sfs::create_symlink("/dev/full", dir / "run_000" / "a_00000.txt");
  SaveFileBase file("/a", dir.str(), "run", "txt");
  file.openFile(false);
  file.stream << std::string(100000, 'x');
  const auto message = test::messageOf<QXException>([&] {
    file.updateBytes();
    file.closeFile();
  });
  EXPECT_NE(message.find("a_00000.txt"), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
}

TEST_F(SaveFileBaseTest, OverwriteFalseAppends) {
  for (int i = 0; i < 2; ++i) {
    SaveFileBase file("/a", dir.str(), "run", "txt");
    file.overwrite = false;
    file.openFile(false);
    file.stream << "x";
    file.closeFile();
  }
  EXPECT_EQ(test::readFile(dir / "run_000" / "a_00000.txt"), "xx");
}

}  // namespace
}  // namespace qorvex
