#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace qorvex::awg {
namespace {

namespace fs = std::filesystem;

CachedSignal signalOf(std::size_t values, double value = 0.5) {
  CachedSignal s;
  s.channels = 1;
  s.markerBits = {0};
  s.samples.assign(values, value);
  s.markers.assign(values, 0);
  return s;
}

CachedParser::Digest digestOf(std::uint32_t n) { return {n, 0, 0, 0, 0}; }

std::int64_t fakeNow = 1000;
std::int64_t fakeClock() { return fakeNow++; }

TEST(CachedParserTest, DisabledWithoutLimitOrDirectory) {
  test::TempDir dir("qorvex-cache");
  CachedParser off(0, (dir / "c").string());
  EXPECT_FALSE(off.enabled());
  EXPECT_TRUE(off.hashFile(test::writeFile(dir / "f.csv", "1\n").string()).empty());
  EXPECT_TRUE(off.load(digestOf(1), DecodeFamily::vornik).empty());
  CachedParser noParent(1 << 20, (dir / "missing" / "c").string());
  EXPECT_FALSE(noParent.enabled());
}

TEST(CachedParserTest, HashIsTheSha1OfTheBytes) {
  test::TempDir dir("qorvex-cache");
  CachedParser cache(1 << 20, (dir / "c").string());
  EXPECT_EQ(CachedParser::digestText(cache.hashFile(test::writeFile(dir / "abc", "abc").string())),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(CachedParser::digestText(cache.hashFile((dir / "none").string())), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(CachedParserTest, StoresAndLoadsPerDecodeFamily) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "1\n");
  {
    CachedParser cache(1 << 20, (dir / "c").string());
    cache.store(source.string(), digestOf(1), DecodeFamily::vornik, signalOf(3, 0.25), 7);
    EXPECT_TRUE(cache.load(digestOf(1), DecodeFamily::mosket).empty()) << "the other family decodes differently";
  }
  CachedParser again(1 << 20, (dir / "c").string());
  const auto loaded = again.load(digestOf(1), DecodeFamily::vornik);
  EXPECT_EQ(loaded.samples, std::vector<double>(3, 0.25));
  EXPECT_EQ(loaded.channels, 1);
  // Entries count the bytes of their files.
  EXPECT_EQ(again.totalSize(), fs::file_size(again.cacheFilePath(digestOf(1), DecodeFamily::vornik)));
}

TEST(CachedParserTest, IntegerFileParsedForVarnIsNotServedToCorvan) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "0x7FFD\n");
  CachedParser cache(1 << 20, (dir / "c").string());
  const auto read = [&](std::uint32_t deviceType) {
    const auto constants = getDeviceConstants(deviceType);
    Waveform w(constants, "w", Waveform::kindFile);
    w.file = std::make_shared<Waveform::File>(source.string());
    readWaveformFile(cache, w, deviceType);
    return w.signal.samples.at(0);
  };
  EXPECT_DOUBLE_EQ(read(deviceVarnLI), 32764.0 / 32767);
  EXPECT_DOUBLE_EQ(read(deviceCorvan), static_cast<double>(0x7FFD >> 2) / 32767);
  EXPECT_DOUBLE_EQ(read(deviceVarnQA), 32764.0 / 32767) << "served from the cache of its own family";
}

TEST(CachedParserTest, EvictsLeastRecentlyUsedButNeverWhatThisRunUses) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "1\n");
  std::uint64_t oneFile;
  {
    CachedParser probe(1 << 20, (dir / "probe").string());
    probe.store(source.string(), digestOf(9), DecodeFamily::vornik, signalOf(100), 0);
    oneFile = probe.totalSize();
  }
  {
    CachedParser first(1 << 20, (dir / "c").string());
    first.setClock(&fakeClock);
    for (std::uint32_t i = 1; i <= 3; ++i) first.store(source.string(), digestOf(i), DecodeFamily::vornik, signalOf(100), 0);
  }
  CachedParser second(3 * oneFile, (dir / "c").string());
  second.setClock(&fakeClock);
  ASSERT_FALSE(second.load(digestOf(1), DecodeFamily::vornik).empty());  // 1 is now the newest, and in use
  second.store(source.string(), digestOf(4), DecodeFamily::vornik, signalOf(100), 0);
  EXPECT_EQ(second.entries().size(), 3u);
  EXPECT_FALSE(fs::exists(second.cacheFilePath(digestOf(2), DecodeFamily::vornik))) << "oldest evicted";
  EXPECT_TRUE(fs::exists(second.cacheFilePath(digestOf(1), DecodeFamily::vornik)));
  // Everything left is in use by this run: nothing more is evicted, the new entry is not stored.
  ASSERT_FALSE(second.load(digestOf(3), DecodeFamily::vornik).empty());
  second.store(source.string(), digestOf(5), DecodeFamily::vornik, signalOf(100), 0);
  EXPECT_TRUE(second.load(digestOf(5), DecodeFamily::vornik).empty());
  EXPECT_EQ(second.entries().size(), 3u);
}

TEST(CachedParserTest, TouchedOrRemovedSourceMakesTheEntryStale) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "1\n");
  CachedParser cache(1 << 20, (dir / "c").string());
  cache.store(source.string(), digestOf(1), DecodeFamily::vornik, signalOf(4), 0);
  const auto file = cache.cacheFilePath(digestOf(1), DecodeFamily::vornik);
  fs::last_write_time(source, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_TRUE(cache.load(digestOf(1), DecodeFamily::vornik).empty());
  EXPECT_FALSE(fs::exists(file));
  cache.store(source.string(), digestOf(1), DecodeFamily::vornik, signalOf(4), 0);
  fs::remove(source);
  EXPECT_TRUE(cache.load(digestOf(1), DecodeFamily::vornik).empty());
}

TEST(CachedParserTest, DamagedFilesAreMissesAndForeignIndexEntriesDeleteNothing) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "1\n");
  const auto cacheDir = dir / "c";
  {
    CachedParser cache(1 << 20, cacheDir.string());
    cache.store(source.string(), digestOf(1), DecodeFamily::vornik, signalOf(8), 0);
    cache.store(source.string(), digestOf(2), DecodeFamily::vornik, signalOf(8), 0);
    // Torn: half a file.
    const auto torn = cache.cacheFilePath(digestOf(1), DecodeFamily::vornik);
    fs::resize_file(torn, fs::file_size(torn) / 2);
  }
  {
    // A file whose counts disagree: more markers than samples.
    CachedSignal odd = signalOf(8);
    odd.markers.resize(9);
    CachedParser cache(1 << 20, cacheDir.string());
    cache.store(source.string(), digestOf(3), DecodeFamily::vornik, odd, 0);
    EXPECT_TRUE(cache.load(digestOf(1), DecodeFamily::vornik).empty());
    EXPECT_TRUE(cache.load(digestOf(3), DecodeFamily::vornik).empty());
    EXPECT_FALSE(cache.load(digestOf(2), DecodeFamily::vornik).empty());
  }
  // An index naming a file outside the cache: it survives, even a clear.
  const auto outside = test::writeFile(dir / "precious.txt", "keep me");
  const auto ownNamed = test::writeFile(cacheDir / "notes.txt", "mine");
  {
    std::ofstream index(cacheDir / "index", std::ios::app);
    index << "../precious.txt vornik 1 1 " << outside.string() << "\n";
  }
  {
    CachedParser cache(1, cacheDir.string());  // over the limit: prunes what it may
    cache.clear();
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(ownNamed));
  EXPECT_FALSE(fs::exists(cacheDir / "index"));
  // A corrupt index empties the cache, still deleting only its own files.
  test::writeFile(cacheDir / "index", "garbage\n");
  CachedParser afterGarbage(1 << 20, cacheDir.string());
  EXPECT_TRUE(afterGarbage.entries().empty());
  EXPECT_TRUE(fs::exists(ownNamed));
}

void storeMany(const std::string& cacheDir, const std::string& source, std::uint32_t base) {
  CachedParser cache(1 << 22, cacheDir);
  for (std::uint32_t i = 0; i < 40; ++i) {
    cache.store(source, digestOf(base + i), DecodeFamily::mosket, signalOf(16, base + i), 0);
    (void)cache.load(digestOf(i), DecodeFamily::mosket);
  }
}

TEST(CachedParserTest, TwoThreadsOnOneDirectoryLoseNoEntry) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "1\n").string();
  const auto cacheDir = (dir / "c").string();
  std::thread a(storeMany, cacheDir, source, 0);
  std::thread b(storeMany, cacheDir, source, 1000);
  a.join();
  b.join();
  CachedParser check(1 << 22, cacheDir);
  EXPECT_EQ(check.entries().size(), 80u);
  EXPECT_EQ(check.load(digestOf(1005), DecodeFamily::mosket).samples.at(0), 1005.0);
}

TEST(CachedParserTest, TwoProcessesOnOneDirectoryLoseNoEntry) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "1\n").string();
  const auto cacheDir = (dir / "c").string();
  { CachedParser create(1 << 22, cacheDir); }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    storeMany(cacheDir, source, 2000);
    _exit(0);
  }
  storeMany(cacheDir, source, 3000);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CachedParser check(1 << 22, cacheDir);
  EXPECT_EQ(check.entries().size(), 80u);
  EXPECT_EQ(check.load(digestOf(2039), DecodeFamily::mosket).samples.at(0), 2039.0);
}

// Stamps are taken only of files changed long enough ago; the seam makes
// "just now" long enough, and is put back afterwards.
struct AnyChangeIsSettled {
  AnyChangeIsSettled() { SourceStamp::setSettleTime(0); }
  ~AnyChangeIsSettled() { SourceStamp::setSettleTime(2'000'000'000); }
};

double firstSampleThroughTheCache(CachedParser& cache, const fs::path& source) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  Waveform w(constants, "w", Waveform::kindFile);
  w.file = std::make_shared<Waveform::File>(source.string());
  readWaveformFile(cache, w, deviceBriskSG);
  return w.signal.samples.at(0);
}

TEST(CachedParserTest, AnUnchangedFileIsFoundByItsStamp) {
  AnyChangeIsSettled settled;
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "0.5\n0.25\n");
  {
    CachedParser first(1 << 20, (dir / "c").string());
    EXPECT_EQ(firstSampleThroughTheCache(first, source), 0.5);
  }
  CachedParser again(1 << 20, (dir / "c").string());
  ASSERT_EQ(again.entries().size(), 1u);
  const auto& [key, entry] = *again.entries().begin();
  EXPECT_TRUE(entry.stamp.valid());
  EXPECT_EQ(entry.stamp, SourceStamp::of(source.string()));
  EXPECT_EQ(again.hashFile(source.string()), key.first);
  EXPECT_EQ(CachedParser::digestText(key.first), CachedParser::digestText(again.hashBytes("0.5\n0.25\n")));
  EXPECT_EQ(firstSampleThroughTheCache(again, source), 0.5);
}

// The same size, the old modification time put back: only the change time
// tells, and the stamp holds it, so the new content is read.
TEST(CachedParserTest, ARewriteWithTheOldTimesRestoredIsNotServedFromTheStamp) {
  AnyChangeIsSettled settled;
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "0.5\n0.25\n");
  const auto modified = fs::last_write_time(source);
  CachedParser cache(1 << 20, (dir / "c").string());
  EXPECT_EQ(firstSampleThroughTheCache(cache, source), 0.5);
  test::writeFile(source, "0.7\n0.25\n");
  fs::last_write_time(source, modified);
  CachedParser next(1 << 20, (dir / "c").string());
  EXPECT_EQ(firstSampleThroughTheCache(next, source), 0.7);
}

TEST(CachedParserTest, AFileChangedJustNowGetsNoStamp) {
  test::TempDir dir("qorvex-cache");
  const auto source = test::writeFile(dir / "w.csv", "0.5\n");
  EXPECT_FALSE(SourceStamp::of(source.string()).valid());
  CachedParser cache(1 << 20, (dir / "c").string());
  EXPECT_EQ(firstSampleThroughTheCache(cache, source), 0.5);
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_FALSE(cache.entries().begin()->second.stamp.valid());
  EXPECT_FALSE(SourceStamp::of((dir / "missing.csv").string()).valid());
}

}  // namespace
}  // namespace qorvex::awg
