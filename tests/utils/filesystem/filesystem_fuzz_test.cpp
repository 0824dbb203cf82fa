// Seeded random folders and files through the cleaner of unfinished entries
// (with append records among them) and the reader of user-named files. The
// seed comes from the commit (printed; QORVEX_FUZZ_SEED gives one again),
// QORVEX_FUZZ_ROUNDS sets the rounds for a long run.
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/filesystem/user_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

std::uint32_t fuzzSeed() {
  if (const char* given = std::getenv("QORVEX_FUZZ_SEED")) return static_cast<std::uint32_t>(std::stoul(given));
  std::uint32_t seed = 93;
  if (FILE* git = ::popen("git rev-parse HEAD 2>/dev/null", "r")) {
    char head[64] = {};
    if (std::fgets(head, sizeof head, git) != nullptr) seed = static_cast<std::uint32_t>(std::strtoul(std::string(head, 8).c_str(), nullptr, 16));
    ::pclose(git);
  }
  return seed;
}

int fuzzRounds(int otherwise) {
  const char* given = std::getenv("QORVEX_FUZZ_ROUNDS");
  return given != nullptr ? std::atoi(given) : otherwise;
}

std::string contentOf(const sfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pid_t deadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string randomBytes(std::mt19937& rng, std::size_t most, bool forName) {
  std::string text(std::uniform_int_distribution<std::size_t>(forName ? 1 : 0, most)(rng), '\0');
  for (auto& c : text) {
    do c = static_cast<char>(std::uniform_int_distribution<int>(forName ? 1 : 0, 255)(rng));
    while (forName && c == '/');
  }
  return text;
}

TEST(FilesystemFuzz, TheCleanerRemovesOnlyDeadUnfinishedEntriesAndCutsOnlyToRecordedLengths) {
  const auto seed = fuzzSeed();
  const int rounds = fuzzRounds(40);
  std::printf("seed %u, %d rounds\n", seed, rounds);
  std::mt19937 rng(seed);
  const std::string head = "qorvex append record\n";
  char hostName[256] = {};
  ::gethostname(hostName, sizeof hostName - 1);
  const auto hostField = unfinishedHostField(hostName);
  std::size_t removed = 0;
  std::size_t cut = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir;
    const pid_t dead = deadPid();
    std::map<std::string, std::string> finals;  // name -> content: files under final names
    for (int i = 0; i < 6; ++i) {
      const auto name = "node_" + std::to_string(i) + ".csv";
      finals[name] = randomBytes(rng, 200, false);
      test::writeFile(dir / name, finals[name]);
    }
    std::map<std::string, std::set<std::uint64_t>> recordedSizes;  // what dead records may cut each final file to
    std::set<std::string> live;
    for (int i = 0; i < 25; ++i) {
      const auto pick = std::uniform_int_distribution<int>(0, 9)(rng);
      std::string name;
      std::string content = randomBytes(rng, 64, false);
      auto target = "node_" + std::to_string(std::uniform_int_distribution<int>(0, 6)(rng)) + ".csv";
      const auto size = std::uniform_int_distribution<std::uint64_t>(0, 260)(rng);
      if (pick <= 3) {
        // A dead save's append record, in either form of the name, well formed or not.
        name = std::string(kUnfinishedPrefix) + std::to_string(dead) + (pick == 0 ? "" : "@" + hostField) + ".1.abcdef." +
               randomBytes(rng, 30, true);
        content = head + std::to_string(size) + "\n" + target + "\n";
        if (pick == 3) content.resize(std::uniform_int_distribution<std::size_t>(0, content.size())(rng));
      } else if (pick == 4) {
        // A live record (this process's): nothing it names is touched.
        name = unfinishedPathFor((dir / target).string()).filename().string();
        content = head + "0\n" + target + "\n";
        live.insert(name);
      } else if (pick == 5) {
        // Another host's, written now.
        name = std::string(kUnfinishedPrefix) + std::to_string(dead) + "@elsewhere.1.abcdef.x";
        content = head + "0\n" + target + "\n";
        live.insert(name);
      } else if (pick == 6) {
        // Bytes after the prefix that may or may not make a name.
        name = std::string(kUnfinishedPrefix) + randomBytes(rng, 40, true);
      } else if (pick == 7) {
        // A dead save's folder, with an empty reserved folder beside or not.
        name = std::string(kUnfinishedPrefix) + std::to_string(dead) + ".1.abcdef.sweep" + std::to_string(i);
        sfs::create_directories(dir / name / ("sweep_" + std::to_string(i)));
        if (rng() % 2 == 0) sfs::create_directory(dir / ("sweep_" + std::to_string(i)));
        continue;
      } else {
        name = randomBytes(rng, 60, true);
        if (name == "." || name == "..") continue;
      }
      if (name.size() > 255 || sfs::exists(dir / name)) continue;
      if (pick <= 3 && name.size() <= 255) {
        // Parsed as the cleaner would: a whole record names a final file and a size.
        if (content == head + std::to_string(size) + "\n" + target + "\n") recordedSizes[target].insert(size);
      }
      test::writeFile(dir / name, content);
      if (pick >= 6 && name.rfind(kUnfinishedPrefix, 0) != 0) finals[name] = content;
    }
    removed += removeDeadUnfinished(dir.str());
    for (const auto& [name, before] : finals) {
      ASSERT_TRUE(sfs::exists(dir / name)) << name;
      const auto after = contentOf(dir / name);
      if (after == before) continue;
      ++cut;
      // Cut: only to a length a dead record gave, and only shorter.
      EXPECT_TRUE(recordedSizes[name].count(after.size()) > 0) << name << " cut to " << after.size();
      EXPECT_EQ(before.substr(0, after.size()), after) << name;
    }
    for (const auto& name : live) EXPECT_TRUE(sfs::exists(dir / name)) << name;
    // Nothing of a dead process stays; a second sweep finds nothing to do.
    EXPECT_EQ(removeDeadUnfinished(dir.str()), 0U);
    for (const auto& entry : sfs::directory_iterator(dir.path())) {
      const auto name = entry.path().filename().string();
      if (isUnfinishedName(name)) {
        EXPECT_TRUE(unfinishedOwnerAlive(name)) << name;
      }
      if (name.rfind("sweep_", 0) == 0) {
        EXPECT_FALSE(sfs::is_empty(entry.path())) << name;
      }
    }
  }
  std::printf("%zu entries removed, %zu files cut back\n", removed, cut);
}

TEST(FilesystemFuzz, AUserFileIsReadWholeWithinItsLimitOrRefused) {
  const auto seed = fuzzSeed() + 1;
  const int rounds = fuzzRounds(40) * 10;
  std::printf("seed %u, %d files\n", seed, rounds);
  std::mt19937 rng(seed);
  test::TempDir dir;
  for (int i = 0; i < rounds; ++i) {
    const auto path = dir / ("f" + std::to_string(i));
    const auto kind = std::uniform_int_distribution<int>(0, 5)(rng);
    const auto limit = std::uniform_int_distribution<std::uint64_t>(0, 70000)(rng);
    std::string text;
    if (kind <= 2) {
      text = randomBytes(rng, kind == 0 ? 16 : 70000, false);
      test::writeFile(path, text);
    } else if (kind == 3) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == 4) {
      sfs::create_directory(path);
    } else {
      sfs::create_symlink(dir / ("f" + std::to_string(i + 1 + rng() % 3)), path);  // dangling, for now
    }
    const auto read = readUserFile(path.string(), limit);
    SCOPED_TRACE("file " + std::to_string(i) + " kind " + std::to_string(kind) + " limit " + std::to_string(limit));
    if (kind <= 2) {
      EXPECT_EQ(static_cast<bool>(read), text.size() <= limit);
      EXPECT_EQ(read.tooLarge, text.size() > limit);
      EXPECT_EQ(read.content, text.size() <= limit ? text : std::string());
    } else {
      EXPECT_FALSE(read);
      EXPECT_TRUE(read.content.empty());
      EXPECT_FALSE(read.reason().empty());
    }
  }
}

}  // namespace
}  // namespace qorvex
