#include "utils/filesystem/qx_folder.hpp"

#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/read_xml.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

namespace qorvex {
namespace {

namespace bfs = boost::filesystem;
using test::TempDir;

TEST(UserFolderPath, ComposesTheFolders) {
  EXPECT_EQ(userFolderPath("WebServer", "/data").string(), "/data/Tessra/WebServer");
  EXPECT_EQ(userFolderPath("WebServer", "/settings", "setting").string(), "/settings/Tessra/WebServer/setting");
  EXPECT_EQ(userFolderPath("WebServer", "/home/u/Documents").string(), "/home/u/Documents/Qorvex/Tessra/WebServer");
  EXPECT_EQ(userFolderPath("WebServer", "/data/").string(), "/data/Qorvex/Tessra/WebServer");
  EXPECT_EQ(userFolderPath("WebServer", "/home/u/.config", "setting").string(),
            "/home/u/.config/Qorvex/Tessra/WebServer/setting");
  EXPECT_EQ(userFolderPath("W\xc3\xa4", "/b").string(), "/b/Qorvex/Tessra/W\xc3\xa4");
}

TEST(QxFolder, HomeComesFromThePasswordDatabase) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(detail::homeDirectory().string(), pw->pw_dir);
}

TEST(QxFolder, DataAndSettingsFoldersAreCreatedBelowHome) {
  TempDir home;
  EXPECT_EQ(detail::qxFolderIn(home.path().string(), QxFolder::userData), (home / "Documents").string());
  EXPECT_TRUE(std::filesystem::is_directory(home / "Documents"));
  EXPECT_EQ(detail::qxFolderIn(home.path().string(), QxFolder::userSettings), (home / ".config").string());
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config"));
  // Existing folders are fine.
  EXPECT_EQ(detail::qxFolderIn(home.path().string(), QxFolder::userData), (home / "Documents").string());
}

TEST(QxFolder, FailuresNameTheFolderKind) {
  TempDir home;
  test::writeFile(home / "Documents", "a file");
  test::writeFile(home / ".config", "a file");
  try {
    detail::qxFolderIn(home.path().string(), QxFolder::userData);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Could not identify/create the user data directory or directory is not accessible.");
    EXPECT_EQ(e.code(), 0x8000);
  }
  try {
    detail::qxFolderIn(home.path().string(), QxFolder::userSettings);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Could not identify/create the user setting directory or directory is not accessible.");
  }
  EXPECT_THROW(detail::qxFolderIn("", QxFolder::userData), QXException);
}

TEST(QxFolder, ProgramFolderIsTheParentOfTheProgramsFolder) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(QxFolder::qxFolder(QxFolder::program), exe.parent_path().parent_path().string());
  EXPECT_EQ(QxFolder::qxFolder(QxFolder::programAlt), exe.parent_path().parent_path().string());
}

TEST(QxFolder, UnknownTypeThrows) {
  try {
    QxFolder::qxFolder(static_cast<QxFolder::DirectoryType>(7));
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unknown directory type.");
  }
}

TEST(MakeDirectories, CreatesParentsAndLeavesNoProbe) {
  TempDir dir;
  const bfs::path target = bfs::path(dir.str()) / "a" / "b" / "c";
  makeDirectories(target);
  EXPECT_TRUE(bfs::is_directory(target));
  EXPECT_TRUE(bfs::is_empty(target));
  makeDirectories(target);  // exists and is writable
  EXPECT_TRUE(bfs::is_empty(target));
}

// Mended: the probe never truncates or deletes an existing Info.txt.
TEST(MakeDirectories, KeepsAUsersInfoTxt) {
  TempDir dir;
  test::writeFile(dir / "Info.txt", "user notes");
  makeDirectories(dir.str());
  EXPECT_EQ(test::readFile(dir / "Info.txt"), "user notes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(MakeDirectories, CreationFailureThrows0x8011) {
  TempDir dir;
  test::writeFile(dir / "file", "x");
  const bfs::path target = bfs::path(dir.str()) / "file" / "sub";
  try {
    makeDirectories(target);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8011);
    const std::string prefix = "Could not create directory '" + target.string() + "'. ";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    EXPECT_GT(std::string(e.what()).size(), prefix.size());
  }
}

TEST(MakeDirectories, AccessFailureThrows0x8011) {
  // /proc refuses new files even to root.
  try {
    makeDirectories("/proc");
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8011);
    // The reason follows the directory.
    const std::string prefix = "Could not access directory '/proc'. ";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    EXPECT_GT(std::string(e.what()).size(), prefix.size());
  }
}

TEST(MakeDirectories, ReadOnlyDirectoryThrowsForOrdinaryUsers) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into read-only directories";
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_THROW(makeDirectories((dir / "ro").string()), QXException);
}

TEST(CanWriteFile, NewFilesAreProbedAndRemoved) {
  TempDir dir;
  EXPECT_TRUE(canWriteFile((dir / "new.txt").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
  EXPECT_FALSE(canWriteFile((dir / "missing" / "x.txt").string()));
  EXPECT_FALSE(canWriteFile("/proc/qorvex_probe"));
}

TEST(CanWriteFile, ExistingFilesAreLeftAsTheyAre) {
  TempDir dir;
  test::writeFile(dir / "keep.txt", "content");
  EXPECT_TRUE(canWriteFile((dir / "keep.txt").string()));
  EXPECT_EQ(test::readFile(dir / "keep.txt"), "content");
}

TEST(ReadXml, ReadsAFile) {
  TempDir dir;
  test::writeFile(dir / "a.xml", "<root><item name=\"x\">5</item></root>");
  boost::property_tree::ptree tree;
  tree.put("stale", 1);
  readXml(tree, (dir / "a.xml").string());
  EXPECT_EQ(tree.get<int>("root.item"), 5);
  EXPECT_EQ(tree.get<std::string>("root.item.<xmlattr>.name"), "x");
  EXPECT_FALSE(tree.get_optional<int>("stale"));
}

TEST(ReadXml, MissingFileThrows) {
  boost::property_tree::ptree tree;
  try {
    readXml(tree, "/nonexistent/dir/file.xml");
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Failed to open file '/nonexistent/dir/file.xml' for reading.");
  }
}

TEST(ReadXml, ParseErrorsPassThrough) {
  TempDir dir;
  test::writeFile(dir / "bad.xml", "<root><unclosed></root>");
  boost::property_tree::ptree tree;
  tree.put("stale", 1);
  EXPECT_THROW(readXml(tree, (dir / "bad.xml").string()), boost::property_tree::xml_parser_error);
  EXPECT_FALSE(tree.get_optional<int>("stale"));
}

TEST(PathLocale, InitIsIdempotentAndNarrowTextStaysUtf8) {
  initPathLocale();
  initPathLocale();
  bfs::path p("/base");
  appendNarrowToPath(p, "M\xc3\xbcnchen");
  EXPECT_EQ(p.string(), "/base/M\xc3\xbcnchen");
  EXPECT_EQ(p.filename().string(), "M\xc3\xbcnchen");
}

}  // namespace
}  // namespace qorvex
