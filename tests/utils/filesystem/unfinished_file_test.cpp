// The names of unfinished save files: they fit, they tell their process, and
// what a dead process left is removed while a live one's stays.
#include "utils/filesystem/unfinished_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

// The pid of a process that has ended.
pid_t deadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// An unfinished name as process `pid` started at `start` gives it.
std::string nameOf(pid_t pid, const std::string& start, const std::string& final) {
  return std::string(kUnfinishedPrefix) + std::to_string(pid) + "." + start + ".abcdef." + final;
}

TEST(UnfinishedFile, ANameOfAnyLengthFitsAndIsRecognised) {
  test::TempDir dir;
  for (const std::size_t length : {1UL, 200UL, 247UL, 248UL, 255UL}) {
    // Multi-byte characters: a cut never splits one.
    const std::string final = std::string(length % 2, 'a') + [&] {
      std::string s;
      while (s.size() + 2 <= length - length % 2) s += "\xc3\xa9";
      return s;
    }();
    const sfs::path path = unfinishedPathFor(dir.str() + "/" + final).string();
    const auto name = path.filename().string();
    EXPECT_LE(name.size(), 255U) << length;
    EXPECT_TRUE(isUnfinishedName(name));
    EXPECT_TRUE(unfinishedOwnerAlive(name));
    EXPECT_EQ(path.parent_path(), dir.path());
    test::writeFile(path, "x");  // the file system takes it
    EXPECT_TRUE(sfs::exists(path)) << length;
  }
  EXPECT_FALSE(isUnfinishedName("results.mat"));
  EXPECT_FALSE(isUnfinishedName(".unfinished.x.1.abcdef.results.mat"));
}

TEST(UnfinishedFile, WhatADeadProcessLeftGoesAndALiveOnesStays) {
  test::TempDir dir;
  const sfs::path live = unfinishedPathFor(dir.str() + "/a.mat").string();
  test::writeFile(live, "live");
  const auto dead = dir / nameOf(deadPid(), "1", "b.mat");
  test::writeFile(dead, "dead");
  // This process's pid, but another start: the pid of a process long gone, used again.
  const auto reused = dir / nameOf(::getpid(), "1", "c.mat");
  test::writeFile(reused, "reused");
  // A module save's folder, staged, and the empty folder it reserved under the final name.
  const auto staged = dir / nameOf(deadPid(), "1", "sweep");
  sfs::create_directories(staged / "sweep_000");
  test::writeFile(staged / "sweep_000" / "part.mat", "part");
  sfs::create_directory(dir / "sweep_000");
  // A folder of that name that holds files is not a reservation.
  sfs::create_directories(staged / "sweep_001");
  sfs::create_directory(dir / "sweep_001");
  test::writeFile(dir / "sweep_001" / "kept.mat", "kept");
  test::writeFile(dir / "final.mat", "final");

  EXPECT_EQ(removeDeadUnfinished(dir.str()), 3U);
  EXPECT_TRUE(sfs::exists(live));
  EXPECT_FALSE(sfs::exists(dead));
  EXPECT_FALSE(sfs::exists(reused));
  EXPECT_FALSE(sfs::exists(staged));
  EXPECT_FALSE(sfs::exists(dir / "sweep_000"));
  EXPECT_TRUE(sfs::exists(dir / "sweep_001" / "kept.mat"));
  EXPECT_TRUE(sfs::exists(dir / "final.mat"));
  EXPECT_EQ(removeDeadUnfinished(dir.str() + "/missing"), 0U);
}

}  // namespace
}  // namespace qorvex
