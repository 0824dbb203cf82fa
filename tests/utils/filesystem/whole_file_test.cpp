// A file replaced whole: the new text under the name, a replaced file's
// permissions kept, and after a failure the earlier file and nothing beside it.
#include "utils/filesystem/whole_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace qorvex {
namespace {

std::set<std::string> namesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 07777;
}

long fullDisk(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

long shortWrites(int fd, const void* data, std::size_t size) { return ::write(fd, data, size > 3 ? 3 : size); }

struct BesideCase {
  const char* label;
  const char* temporary;  // "" for a unique name
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.label; }

class WholeFile : public ::testing::TestWithParam<BesideCase> {
protected:
  boost::filesystem::path beside() const {
    const std::string name = GetParam().temporary;
    return name.empty() ? boost::filesystem::path() : boost::filesystem::path((dir / name).string());
  }
  test::TempDir dir;
};

TEST_P(WholeFile, ReplacesTheTextAndKeepsThePermissions) {
  const auto target = test::writeFile(dir / "f.txt", "old");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(replaceFileWhole(target.string(), beside(), "new text", &shortWrites));
  EXPECT_EQ(test::readFile(target), "new text");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"f.txt"});
}

TEST_P(WholeFile, AFailedWriteLeavesTheEarlierFileAndNothingBeside) {
  const auto target = test::writeFile(dir / "f.txt", "old");
  const auto result = replaceFileWhole(target.string(), beside(), "new text", &fullDisk);
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_FALSE(result.atOpen);
  EXPECT_EQ(test::readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"f.txt"});
}

TEST_P(WholeFile, AMissingFolderFailsAtOpen) {
  const auto target = dir / "none" / "f.txt";
  const std::string name = GetParam().temporary;
  const auto temporary = name.empty() ? boost::filesystem::path() : boost::filesystem::path((dir / "none" / name).string());
  const auto result = replaceFileWhole(target.string(), temporary, "text");
  EXPECT_EQ(result.error, ENOENT);
  EXPECT_TRUE(result.atOpen);
}

INSTANTIATE_TEST_SUITE_P(Beside, WholeFile,
                         ::testing::Values(BesideCase{"NamedTemporary", "f.txt.tmp"}, BesideCase{"UniqueName", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WholeFileNew, AUniqueNameGivesANewFileReadableByAll) {
  test::TempDir dir;
  const auto target = dir / "new.xml";
  ASSERT_TRUE(replaceFileWhole(target.string(), {}, "<a/>"));
  EXPECT_EQ(test::readFile(target), "<a/>");
  EXPECT_EQ(modeOf(target), 0644u);
}

}  // namespace
}  // namespace qorvex
