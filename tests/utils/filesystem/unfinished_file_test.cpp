// The names of unfinished save files: they fit, they tell their process, and
// what a dead process left is removed while a live one's stays.
#include "utils/filesystem/unfinished_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// An unfinished name as process `pid` started at `start` gives it, in the
// earlier form without a host.
std::string nameOf(pid_t pid, const std::string& start, const std::string& final) {
  return std::string(kUnfinishedPrefix) + std::to_string(pid) + "." + start + ".abcdef." + final;
}

// The same with a host field.
std::string nameOnHost(pid_t pid, const std::string& host, const std::string& start, const std::string& final) {
  return std::string(kUnfinishedPrefix) + std::to_string(pid) + "@" + host + "." + start + ".abcdef." + final;
}

std::string thisHost() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return unfinishedHostField(name);
}

std::string contentOf(const sfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets the modification time of `path` and all it holds `age` back.
void age(const sfs::path& path, std::chrono::hours by) {
  const auto then = sfs::file_time_type::clock::now() - by;
  if (sfs::is_directory(path)) {
    for (const auto& entry : sfs::recursive_directory_iterator(path)) sfs::last_write_time(entry.path(), then);
  }
  sfs::last_write_time(path, then);
}

// Runs `body` in a child process that then ends: what it leaves is a dead process's.
void inDeadProcess(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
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
  EXPECT_FALSE(isUnfinishedName(".unfinished.12@.1.abcdef.results.mat"));
  EXPECT_FALSE(isUnfinishedName(".unfinished.@host.1.abcdef.results.mat"));
}

TEST(UnfinishedFile, TheHostFieldHoldsNoSeparatorAndIsBounded) {
  EXPECT_EQ(unfinishedHostField("lab-pc7"), "lab-pc7");
  // A dot would end the field, "@" and "/" have meanings of their own.
  EXPECT_EQ(unfinishedHostField("lab.example.org"), "lab_2eexample_2eorg");
  EXPECT_EQ(unfinishedHostField("a@b/c_d"), "a_40b_2fc_5fd");
  EXPECT_EQ(unfinishedHostField("\xc3\xa9"), "_c3_a9");
  EXPECT_EQ(unfinishedHostField(""), "_");
  const std::string longA(200, 'a');
  const std::string longB = longA + "b";
  EXPECT_EQ(unfinishedHostField(longA).size(), 40U);
  EXPECT_NE(unfinishedHostField(longA), unfinishedHostField(longB));
  EXPECT_EQ(unfinishedHostField(std::string(40, 'x')), std::string(40, 'x'));
  // Whatever the host, a name holds it and parses.
  const auto name = unfinishedPathFor("/tmp/r.mat").filename().string();
  EXPECT_NE(name.find("@" + thisHost() + "."), std::string::npos) << name;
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

TEST(UnfinishedFile, AnotherHostsEntryGoesOnlyWhenLongUntouched) {
  test::TempDir dir;
  // A pid that is not running here says nothing of a process on another machine.
  const auto fresh = dir / nameOnHost(deadPid(), "other-host", "1", "a.mat");
  test::writeFile(fresh, "written a moment ago");
  const auto old = dir / nameOnHost(deadPid(), "other-host", "1", "b.mat");
  test::writeFile(old, "left a month ago");
  age(old, std::chrono::hours(24 * 30));
  // A folder of another host's save, old but for one file written lately.
  const auto busy = dir / nameOnHost(deadPid(), "other-host", "1", "sweep");
  sfs::create_directories(busy / "sweep_000");
  test::writeFile(busy / "sweep_000" / "old.mat", "old");
  test::writeFile(busy / "sweep_000" / "new.mat", "new");
  age(busy, std::chrono::hours(24 * 30));
  sfs::last_write_time(busy / "sweep_000" / "new.mat", sfs::file_time_type::clock::now());
  const auto stale = dir / nameOnHost(deadPid(), "other-host", "1", "scan");
  sfs::create_directories(stale / "scan_000");
  test::writeFile(stale / "scan_000" / "part.sxm", "part");
  age(stale, std::chrono::hours(24 * 8));
  // This host's, named with its host: its dead pid decides.
  const auto own = dir / nameOnHost(deadPid(), thisHost(), "1", "c.mat");
  test::writeFile(own, "dead here");

  EXPECT_EQ(removeDeadUnfinished(dir.str()), 3U);
  EXPECT_TRUE(sfs::exists(fresh));
  EXPECT_FALSE(sfs::exists(old));
  EXPECT_TRUE(sfs::exists(busy / "sweep_000" / "old.mat"));
  EXPECT_FALSE(sfs::exists(stale));
  EXPECT_FALSE(sfs::exists(own));
  EXPECT_TRUE(unfinishedOwnerAlive(fresh.filename().string()));
}

TEST(UnfinishedFile, AKilledAppendIsCutBackToTheLengthBefore) {
  test::TempDir dir;
  const auto data = dir / "node_00000.csv";
  test::writeFile(data, "a;b\n1;2\n");
  // A save that recorded the length, added a line and a half, and died.
  inDeadProcess([&] {
    boost::filesystem::path record;
    if (writeAppendRecord(data.string(), 8, record) != 0) ::_exit(1);
    std::ofstream(data, std::ios::app) << "3;4\n5;";
  });
  ASSERT_EQ(contentOf(data), "a;b\n1;2\n3;4\n5;");
  // A live save's record leaves its file alone.
  const auto live = dir / "live.csv";
  test::writeFile(live, "x\ny\n");
  boost::filesystem::path liveRecord;
  ASSERT_EQ(writeAppendRecord(live.string(), 2, liveRecord), 0);

  EXPECT_EQ(removeDeadUnfinished(dir.str()), 1U);
  EXPECT_EQ(contentOf(data), "a;b\n1;2\n");
  EXPECT_EQ(contentOf(live), "x\ny\n");
  EXPECT_TRUE(sfs::exists(liveRecord.string()));
  // Settled: the record goes and the file keeps what was added.
  ASSERT_EQ(removeAppendRecord(liveRecord), 0);
  EXPECT_FALSE(sfs::exists(liveRecord.string()));
  EXPECT_EQ(contentOf(live), "x\ny\n");
}

TEST(UnfinishedFile, AnAppendRecordCutsNothingBeyondItsOwnFolderOrFile) {
  test::TempDir dir;
  sfs::create_directory(dir / "sub");
  test::writeFile(dir / "outside.csv", "keep me\n");
  test::writeFile(dir / "sub" / "shorter.csv", "ab\n");
  sfs::create_symlink(dir / "outside.csv", dir / "sub" / "link.csv");
  const std::string head = "qorvex append record\n";
  const struct {
    const char* label;
    std::string content;
  } records[] = {
      {"parent", head + "0\n../outside.csv\n"},
      {"slash", head + "0\n/tmp/x\n"},
      {"dot", head + "0\n.\n"},
      {"link", head + "0\nlink.csv\n"},
      {"longer", head + "100\nshorter.csv\n"},
      {"missing", head + "0\nnone.csv\n"},
      {"no size", head + "\nshorter.csv\n"},
      {"huge size", head + "99999999999999999999999\nshorter.csv\n"},
      {"no end", head + "0\nshorter.csv"},
      {"not a record", "a;b\n"},
  };
  for (const auto& r : records) test::writeFile(dir / "sub" / nameOf(deadPid(), "1", r.label), r.content);
  EXPECT_EQ(removeDeadUnfinished((dir / "sub").string()), std::size(records));
  EXPECT_EQ(contentOf(dir / "outside.csv"), "keep me\n");
  EXPECT_EQ(contentOf(dir / "sub" / "shorter.csv"), "ab\n");
  EXPECT_TRUE(sfs::is_symlink(dir / "sub" / "link.csv"));
  EXPECT_EQ(std::distance(sfs::directory_iterator(dir / "sub"), sfs::directory_iterator()), 2);
}

}  // namespace
}  // namespace qorvex
