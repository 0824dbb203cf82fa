#include "utils/filesystem/private_dir.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace qorvex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string ownName() { return "qorvex-" + std::to_string(::geteuid()); }

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(PrivateUserDirectory, CreatedWithMode0700) {
  TempDir root;
  const auto dir = privateUserDirectory(root.str());
  EXPECT_EQ(dir.string(), (root / ownName()).string());
  EXPECT_EQ(modeOf(root / ownName()), 0700u);
  EXPECT_EQ(privateUserDirectory(root.str()), dir) << "an existing one is reused";
}

TEST(PrivateUserDirectory, LooseModeIsTightened) {
  TempDir root;
  fs::create_directory(root / ownName());
  ::chmod((root / ownName()).c_str(), 0777);
  EXPECT_FALSE(privateUserDirectory(root.str()).empty());
  EXPECT_EQ(modeOf(root / ownName()), 0700u);
}

TEST(PrivateUserDirectory, SymlinksAndFilesAreRefused) {
  TempDir root, target;
  fs::create_directory_symlink(target.path(), root / ownName());
  EXPECT_TRUE(privateUserDirectory(root.str()).empty());
  TempDir root2;
  test::writeFile(root2 / ownName(), "x");
  EXPECT_TRUE(privateUserDirectory(root2.str()).empty());
  EXPECT_TRUE(privateUserDirectory("/nonexistent/parent").empty());
}

TEST(PrivateUserDirectory, ForeignOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a directory of another user";
  TempDir root;
  fs::create_directory(root / ownName());
  ASSERT_EQ(::chown((root / ownName()).c_str(), 65534, 65534), 0);
  ::chmod((root / ownName()).c_str(), 0700);
  EXPECT_TRUE(privateUserDirectory(root.str()).empty());
}

TEST(UserTemporaryDirectory, TestRootCanBeSet) {
  TempDir root;
  setTemporaryRootForTesting(root.str());
  EXPECT_EQ(userTemporaryDirectory().string(), (root / ownName()).string());
  setTemporaryRootForTesting({});
  EXPECT_EQ(userTemporaryDirectory().string(), "/tmp/" + ownName());
}

TEST(ProbeDirectoryWritable, ProbesWithoutLeavingFiles) {
  TempDir dir;
  EXPECT_TRUE(probeDirectoryWritable(dir.str()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(probeDirectoryWritable("/proc"));
  EXPECT_FALSE(probeDirectoryWritable((dir / "missing").string()));
}

TEST(ProbeDirectoryWritable, SaysWhyADirectoryRefusesFiles) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  test::writeFile(dir / "plain", "x");
  const struct {
    fs::path directory;
    int error;
  } cases[] = {{dir / "sub", 0}, {dir / "missing", ENOENT}, {dir / "plain", ENOTDIR}};
  for (const auto& c : cases) {
    EXPECT_EQ(directoryWriteError(c.directory.string()), c.error) << c.directory;
  }
  EXPECT_NE(directoryWriteError("/proc"), 0);
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

}  // namespace
}  // namespace qorvex
