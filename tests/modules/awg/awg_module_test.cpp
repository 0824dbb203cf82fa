// The AWG module against the simulated server with a stand-in compiler:
// compile status and ELF files, uploads with revision, size and progress
// checks, interruptions, the enable node and the data directories.
#include "modules/awg/awg_rig.hpp"
#include "modules/awg/crc16.hpp"
#include "simserver/message_types.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace qorvex::test {
namespace {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs one compile (and upload, when `upload`) of a source string on `device`.
void compileString(AwgRig& rig, const std::string& device, bool upload, std::int64_t index = 0) {
  rig.module->setString("device", device);
  rig.module->setInt("index", index);
  rig.module->setInt("compiler/upload", upload ? 1 : 0);
  rig.module->execute();
  rig.module->setString("compiler/sourcestring", "playWave(w);");
  ASSERT_TRUE(rig.waitForStatusNot("compiler/status", -1)) << rig.module->getString("compiler/statusstring");
  if (upload) {
    ASSERT_TRUE(rig.waitUntilUploadEnds());
  }
}

TEST(AwgModuleCompile, SourceStringOnVarn) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  compileString(rig, "dev2345", false);
  EXPECT_EQ(rig.statusLines(), (std::vector<std::string>{"Compilation started",
                                                         "Detected 1 devices with a total of 1 AWG cores.",
                                                         "Compiling source string", "Compilation successful"}));
  EXPECT_EQ(rig.module->getInt("compiler/status"), 0);
  EXPECT_EQ(rig.module->getString("elf/file"), "awg_default.elf");
  EXPECT_TRUE(std::filesystem::exists(rig.elfDir() / "dev2345_0_awg_default.elf"));
  EXPECT_EQ(rig.module->getString("compiler/sourcestring"), "");
  std::lock_guard lock(rig.compilerLog->mutex);
  ASSERT_EQ(rig.compilerLog->runs.size(), 1u);
  const auto& run = rig.compilerLog->runs.front();
  EXPECT_EQ(run.kind, 1u);
  EXPECT_TRUE(std::isnan(run.sampleRate));
  EXPECT_EQ(run.waveMemoryBase, 0xD0000000u);
  EXPECT_EQ(run.numCores, 1u);
  EXPECT_EQ(run.cacheSizeLimit, 0x8000000u);
  EXPECT_EQ(std::filesystem::path(run.cacheDirectory), rig.dir / "awg" / "waves" / ".cache");
  EXPECT_EQ(run.deviceOptions, (std::vector<std::string>{"MF", "PID", "BOX"}));
  EXPECT_EQ(rig.compilerLog->wavePaths.front(), std::vector<std::string>{(rig.dir / "awg" / "waves").string()});
  EXPECT_EQ(rig.compilerLog->sources.front(), "string:playWave(w);");
}

TEST(AwgModuleCompile, SourceFileNamesTheElf) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  rig.module->setString("device", "dev2345");
  rig.module->setInt("compiler/upload", 0);
  rig.module->setString("compiler/sourcefile", "pulse.cadl");
  rig.module->setString("compiler/waveforms", "a.csv;;b.csv");
  rig.module->execute();
  rig.module->setInt("compiler/start", 1);
  ASSERT_TRUE(rig.waitUntilStartedCompileEnds());
  EXPECT_EQ(rig.module->getInt("compiler/status"), 0);
  EXPECT_EQ(rig.module->getString("elf/file"), "pulse.elf");
  EXPECT_EQ(rig.module->getInt("compiler/start"), 0);
  EXPECT_TRUE(std::filesystem::exists(rig.elfDir() / "dev2345_0_pulse.elf"));
  std::lock_guard lock(rig.compilerLog->mutex);
  EXPECT_EQ(rig.compilerLog->sources.front(), "file:" + (rig.dir / "awg" / "src" / "pulse.cadl").string());
  const auto waves = rig.dir / "awg" / "waves";
  EXPECT_EQ(rig.compilerLog->wavePaths.front(),
            (std::vector<std::string>{(waves / "a.csv").string(), (waves / "b.csv").string()}));
}

TEST(AwgModuleCompile, CorvanChannelGroupCompilesEveryCore) {
  AwgRig rig({awgDevice("Corvan8", "dev8001")});
  rig.setNode("/dev8001/system/awg/channelgrouping", 2);
  compileString(rig, "dev8001", false);
  const auto lines = rig.statusLines();
  for (int core = 1; core <= 4; ++core)
    EXPECT_TRUE(contains(lines, "Compiling source string for core " + std::to_string(core) + " of 4"));
  std::lock_guard lock(rig.compilerLog->mutex);
  ASSERT_EQ(rig.compilerLog->runs.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rig.compilerLog->runs[i].coreNumber, i);
    EXPECT_EQ(rig.compilerLog->runs[i].awgIndex, 0u);
    EXPECT_EQ(rig.compilerLog->runs[i].numCores, 4u);
    EXPECT_EQ(rig.compilerLog->runs[i].sampleRate, 2.4e9);
    EXPECT_TRUE(rig.compilerLog->runs[i].fifoPlayCapable);
    EXPECT_TRUE(std::filesystem::exists(rig.elfDir() / ("dev8001_" + std::to_string(i) + "_awg_default.elf")));
  }
}

struct CompileOutcome {
  const char* name;
  const char* messages;
  const char* error;
  std::int64_t status;
  const char* lastLine;
};

void PrintTo(const CompileOutcome& c, std::ostream* out) { *out << c.name; }

class AwgModuleCompileOutcome : public ::testing::TestWithParam<CompileOutcome> {};

TEST_P(AwgModuleCompileOutcome, StatusAndUpload) {
  const auto& c = GetParam();
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  FakeCompilerBehaviour b;
  b.messages = c.messages;
  b.error = c.error;
  rig.setBehaviour(b);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.module->getInt("compiler/status"), c.status);
  const auto lines = rig.statusLines();
  EXPECT_EQ(lines.back(), c.lastLine);
  // A failed compilation uploads nothing; warnings do not stop the upload.
  EXPECT_EQ(rig.stored("/dev2345/awgs/0/elf/data").empty(), c.status == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AwgModuleCompileOutcome,
    ::testing::Values(CompileOutcome{"clean", "", "", 0, "File successfully uploaded"},
                      CompileOutcome{"warnings", "Warning (line: 3): wave too short", "", 2, "File successfully uploaded"},
                      CompileOutcome{"error", "", "syntax error", 1, "Compilation failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AwgModuleUpload, StoredImageAndChecksum) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  compileString(rig, "dev2345", true);
  const auto file = fileBytes(rig.elfDir() / "dev2345_0_awg_default.elf");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(rig.stored("/dev2345/awgs/0/elf/data"), file);
  EXPECT_EQ(rig.module->getInt("elf/checksum"), crc16CcittFalse(file));
  EXPECT_EQ(rig.module->getInt("elf/status"), 0);
  EXPECT_EQ(rig.module->getDouble("progress"), 1.0);
  EXPECT_EQ(rig.device->getInt(NodePath("/dev2345/awgs/0/ready")), 1);
  EXPECT_TRUE(contains(rig.statusLines(), "Uploading ELF file to device dev2345"));
}

TEST(AwgModuleUpload, CorvanPairUploadsBothCoresInOrder) {
  AwgRig rig({awgDevice("Corvan8", "dev8001")});
  rig.setNode("/dev8001/system/awg/channelgrouping", 1);
  compileString(rig, "dev8001", true, 1);
  EXPECT_EQ(rig.module->getInt("elf/status"), 0) << rig.module->getString("compiler/statusstring");
  std::vector<std::string> written;
  for (const auto& e : rig.server->journal().entries())
    if (e.type == simserver::msg::vectorBlock && e.note == "vector complete") written.push_back(e.path);
  EXPECT_EQ(written, (std::vector<std::string>{"/dev8001/awgs/2/elf/data", "/dev8001/awgs/3/elf/data"}));
  const auto lines = rig.statusLines();
  EXPECT_TRUE(contains(lines, "Uploading ELF file to device dev8001, core 2"));
  EXPECT_TRUE(contains(lines, "Uploading ELF file to device dev8001, core 3"));
  EXPECT_EQ(rig.module->getDouble("progress"), 1.0);
}

struct RevisionCase {
  const char* name;
  std::uint32_t minimum;
  std::int64_t device;
  bool uploads;
};

void PrintTo(const RevisionCase& c, std::ostream* out) { *out << c.name; }

class AwgModuleRevision : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(AwgModuleRevision, CheckedBeforeAnythingIsWritten) {
  const auto& c = GetParam();
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  rig.setNode("/dev2345/system/fpgarevision", c.device);
  FakeCompilerBehaviour b;
  b.minimumRevision = c.minimum;
  rig.setBehaviour(b);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.stored("/dev2345/awgs/0/elf/data").empty(), !c.uploads);
  EXPECT_EQ(rig.module->getInt("elf/status"), c.uploads ? 0 : 1);
  if (!c.uploads) {
    const std::string refusal = "Cannot upload ELF file " + (rig.elfDir() / "dev2345_0_awg_default.elf").string() +
                                " compiled for min. bitstream revision 65000 to device with bitstream revision 64000";
    const auto lines = rig.statusLines();
    // Stated plainly and once more as the failure's text.
    EXPECT_TRUE(contains(lines, refusal));
    EXPECT_TRUE(contains(lines, "Elf upload failed. " + refusal));
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, AwgModuleRevision,
                         ::testing::Values(RevisionCase{"too_old", 65000, 64000, false},
                                           RevisionCase{"recent_enough", 65000, 65000, true},
                                           RevisionCase{"device_unknown", 65000, 0, true},
                                           RevisionCase{"image_without_minimum", 0, 64000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AwgModuleUpload, LengthNotWholeWordsIsRefused) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  FakeCompilerBehaviour b;
  b.extraBytes = 2;
  rig.setBehaviour(b);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.statusLines().back(), "Elf upload failed. File length does not match data type border.");
  EXPECT_EQ(rig.module->getInt("elf/status"), 1);
  EXPECT_TRUE(rig.stored("/dev2345/awgs/0/elf/data").empty());
}

TEST(AwgModuleUpload, BytesAfterTheLastSectionAreRefused) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  FakeCompilerBehaviour b;
  b.extraBytes = 4;  // whole words: only the trailing-bytes check can tell
  rig.setBehaviour(b);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.statusLines().back(), "Elf upload failed. ELF file " +
                                          (rig.elfDir() / "dev2345_0_awg_default.elf").string() +
                                          " holds 4 bytes after its last section, which no image of the compiler has.");
  EXPECT_EQ(rig.module->getInt("elf/status"), 1);
  EXPECT_TRUE(rig.stored("/dev2345/awgs/0/elf/data").empty());
}

TEST(AwgModuleUpload, ImageAboveDeviceMemoryIsSkipped) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  rig.module->setMaxElfSizeOverride(64);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.statusLines().back(), "Error: ELF file too big for device memory.");
  EXPECT_EQ(rig.module->getInt("elf/status"), 1);
  EXPECT_TRUE(rig.stored("/dev2345/awgs/0/elf/data").empty());
}

// A file beyond the device's image limit is refused before a byte of it is
// read, with its size and the limit; one within it that is no image says why.
TEST(AwgModuleUpload, FileBeyondTheLimitIsRefusedBeforeReadingWithSizeAndLimit) {
  for (const std::uint64_t size : {std::uint64_t{4097}, std::uint64_t{4096}}) {
    AwgRig rig({awgDevice("VarnLI", "dev2345")});
    rig.module->setMaxElfSizeOverride(4096);
    rig.module->setString("device", "dev2345");
    rig.module->setString("elf/file", "bad.elf");
    rig.module->execute();
    const auto file = rig.elfDir() / "dev2345_0_bad.elf";
    std::filesystem::create_directories(rig.elfDir());
    test::writeFile(file, std::string(static_cast<std::size_t>(size), 'x'));
    rig.module->setInt("elf/upload", 1);
    ASSERT_TRUE(rig.waitUntilUploadEnds());
    EXPECT_EQ(rig.module->getInt("elf/status"), 1);
    const auto lines = rig.statusLines();
    if (size == 4097) {
      EXPECT_TRUE(contains(lines, "ELF file " + file.string() +
                                      " is 4097 bytes, more than the device's limit of 4096 bytes."));
      EXPECT_EQ(lines.back(), "Error: ELF file too big for device memory.");
    } else {
      EXPECT_EQ(lines.back().rfind("Elf upload failed. ELF Exception: ", 0), 0u) << lines.back();
    }
    EXPECT_TRUE(rig.stored("/dev2345/awgs/0/elf/data").empty());
  }
}

TEST(AwgModuleUpload, RefusedWriteFails) {
  simserver::AwgUploadOptions awg;
  awg.faults.refuseWrite = true;
  AwgRig rig({awgDevice("VarnLI", "dev2345")}, awg);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.module->getInt("elf/status"), 1);
  EXPECT_EQ(rig.statusLines().back().rfind("Elf upload failed. ", 0), 0u) << rig.statusLines().back();
  EXPECT_EQ(rig.module->getInt("elf/checksum"), 0);
}

struct ProgressFault {
  const char* name;
  const char* fault;
};

void PrintTo(const ProgressFault& fault, std::ostream* out) { *out << fault.name; }

// Only a reading of 100 ends the wait: a progress that stalls, is NaN or
// wanders without reaching 100 runs into the time-out (before, NaN ended
// the wait as a success and a wandering reading was never timed out).
class AwgModuleProgress : public ::testing::TestWithParam<ProgressFault> {};

TEST_P(AwgModuleProgress, EndsWithTheTimeOut) {
  simserver::AwgUploadOptions awg;
  simserver::applyAwgFaultName(awg.faults, GetParam().fault);
  AwgRig rig({awgDevice("VarnLI", "dev2345")}, awg);
  rig.module->setUploadPolling(std::chrono::milliseconds(0), 5);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.statusLines().back(), "Elf upload failed. Timeout during ELF file download to device.");
  EXPECT_EQ(rig.module->getInt("elf/status"), 1);
  EXPECT_EQ(rig.module->getInt("elf/checksum"), 0);
  EXPECT_LT(rig.module->getDouble("progress"), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Faults, AwgModuleProgress,
                         ::testing::Values(ProgressFault{"stuck", "stuck:50"}, ProgressFault{"nan", "nan"},
                                           ProgressFault{"wander", "wander"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AwgModuleUpload, SlowLoadStillSucceeds) {
  simserver::AwgUploadOptions awg;
  awg.progressReads = 20;
  AwgRig rig({awgDevice("VarnLI", "dev2345")}, awg);
  rig.module->setUploadPolling(std::chrono::milliseconds(0), 3);
  compileString(rig, "dev2345", true);
  EXPECT_EQ(rig.module->getInt("elf/status"), 0) << rig.module->getString("compiler/statusstring");
}

TEST(AwgModuleUpload, UploadWithoutFileNameOrDevice) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  rig.module->execute();
  rig.module->setInt("elf/upload", 1);
  ASSERT_TRUE(rig.waitForStatus("elf/status", 1));
  EXPECT_EQ(rig.statusLines().back(), "Elf upload failed. Device name/group missing.");
  rig.module->setString("device", "dev2345");
  rig.module->setInt("elf/upload", 1);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.statusLines().back() == "Elf upload failed. ELF file name missing."; }));
}

// Any parameter set while an action runs interrupts it.
TEST(AwgModuleInterrupt, CompileStopsAndNothingIsUploaded) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  auto started = std::make_shared<std::atomic<bool>>(false);
  FakeCompilerBehaviour b;
  b.whileCompiling = [started](const AwgCancelCheck& cancel) {
    *started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      cancel();
      std::this_thread::yield();
    }
  };
  rig.setBehaviour(b);
  rig.module->setString("device", "dev2345");
  rig.module->execute();
  rig.module->setString("compiler/sourcestring", "while(true) {}");
  ASSERT_TRUE(rig.waitUntil([&] { return started->load(); }));
  rig.module->setInt("mds/group", 3);
  ASSERT_TRUE(rig.waitForStatus("compiler/status", 1));
  // The interrupt's description (with its source line), then the verdict.
  const std::string text = rig.module->getString("compiler/statusstring");
  EXPECT_NE(text.find("\nException: Compiler interrupted.\nSource: "), std::string::npos) << text;
  EXPECT_EQ(rig.statusLines().back(), "Compilation failed");
  EXPECT_TRUE(rig.stored("/dev2345/awgs/0/elf/data").empty());
}

// The real compiler, told to stop as the image of a long wave is written:
// the writing ends at its next look at the module's check, the compile
// fails as interrupted and no ELF file (nor a part of one) is left.
class WritingRun final : public AwgCompilerRun {
public:
  WritingRun(std::unique_ptr<AwgCompilerRun> run, std::shared_ptr<std::atomic<bool>> writing)
      : run_(std::move(run)), writing_(std::move(writing)) {}
  void setWaveformPaths(const std::vector<std::string>& paths) override { run_->setWaveformPaths(paths); }
  void compileString(const std::string& source) override { run_->compileString(source); }
  void compileFile(const std::string& path) override { run_->compileFile(path); }
  void writeElfFile(const std::string& path) override {
    *writing_ = true;
    run_->writeElfFile(path);
  }
  void writeElf(std::ostream& stream, const std::string& fileName) override { run_->writeElf(stream, fileName); }
  std::string getMessages() override { return run_->getMessages(); }

private:
  std::unique_ptr<AwgCompilerRun> run_;
  std::shared_ptr<std::atomic<bool>> writing_;
};

TEST(AwgModuleInterrupt, AStopWhileTheImageIsWrittenLeavesNoFile) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  auto writing = std::make_shared<std::atomic<bool>>(false);
  auto asked = std::make_shared<std::atomic<bool>>(false);
  std::thread setter;
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } const join{setter};
  rig.module->setCompilerMaker([&](const AwgCompileSettings& settings, AwgCancelCheck cancel) {
    // At the first look while writing, a parameter is set (as a user would)
    // and the look waits until the module's check raises the interrupt.
    AwgCancelCheck stopWhileWriting = [&, cancel] {
      if (*writing && !asked->exchange(true)) {
        setter = std::thread([&] { rig.module->setInt("mds/group", 3); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
          cancel();
          std::this_thread::yield();
        }
      }
      return cancel();
    };
    return std::make_unique<WritingRun>(makeAwgCompilerRun(settings, stopWhileWriting), writing);
  });
  rig.module->setString("device", "dev2345");
  rig.module->execute();
  rig.module->setString("compiler/sourcestring", "playWave(1, sine(2097152, 0.5, 0, 7));");
  ASSERT_TRUE(rig.waitForStatus("compiler/status", 1)) << rig.module->getString("compiler/statusstring");
  EXPECT_TRUE(asked->load());
  const std::string text = rig.module->getString("compiler/statusstring");
  EXPECT_NE(text.find("Compiler interrupted."), std::string::npos) << text;
  EXPECT_EQ(rig.statusLines().back(), "Compilation failed");
  EXPECT_FALSE(std::filesystem::exists(rig.elfDir() / "dev2345_0_awg_default.elf"));
}

TEST(AwgModuleInterrupt, UploadStops) {
  simserver::AwgUploadOptions awg;
  awg.faults.stuckProgress = 30;
  AwgRig rig({awgDevice("VarnLI", "dev2345")}, awg);
  rig.module->setUploadPolling(std::chrono::milliseconds(1), 1000000);
  rig.module->setString("device", "dev2345");
  rig.module->execute();
  rig.module->setString("compiler/sourcestring", "playWave(w);");
  ASSERT_TRUE(rig.waitForStatus("elf/status", 2));
  rig.module->setInt("mds/group", 1);
  ASSERT_TRUE(rig.waitForStatus("elf/status", 1));
  EXPECT_EQ(rig.statusLines().back(), "Elf upload interrupted.");
}

TEST(AwgModuleEnable, MirroredBothWays) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  rig.module->setString("device", "dev2345");
  rig.module->execute();
  rig.module->setInt("awg/enable", 1);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.device->getInt(NodePath("/dev2345/awgs/0/enable")) == 1; }));
  // Another client stops the core: the module shows it without writing back.
  rig.device->syncSetInt(NodePath("/dev2345/awgs/0/enable"), 0);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.module->getInt("awg/enable") == 0; }));
  rig.device->syncSetInt(NodePath("/dev2345/awgs/0/enable"), 1);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.module->getInt("awg/enable") == 1; }));
  std::size_t moduleWrites = 0;
  for (const auto& e : rig.server->journal().entries())
    if (e.path == "/dev2345/awgs/0/enable" && (e.type == simserver::msg::setInteger || e.type == simserver::msg::setIntegerAck))
      ++moduleWrites;
  EXPECT_EQ(moduleWrites, 3u);  // the module's one and the other client's two
}

TEST(AwgModuleEnable, GroupStartsMasterLastAndStopsItFirst) {
  AwgRig rig({awgDevice("Corvan8", "dev8001"), awgDevice("Corvan4", "dev8002")});
  rig.setText("/qx/mds/groups/0/devices", "dev8001,dev8002");
  rig.setNode("/qx/mds/groups/0/status", 2);
  rig.setNode("/dev8001/system/awg/channelgrouping", -1);
  rig.module->setString("device", "dev8001");
  rig.module->execute();
  auto enableWrites = [&] {
    std::vector<simserver::JournalEntry> out;
    for (const auto& e : rig.server->journal().entries())
      if (e.path.size() > 7 && e.path.compare(e.path.size() - 7, 7, "/enable") == 0 &&
          (e.type == simserver::msg::setInteger || e.type == simserver::msg::setIntegerAck))
        out.push_back(e);
    return out;
  };
  rig.module->setInt("awg/enable", 1);
  ASSERT_TRUE(rig.waitUntil([&] { return enableWrites().size() == 6; }));
  auto writes = enableWrites();
  EXPECT_EQ(writes.back().path, "/dev8001/awgs/3/enable");
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_NE(writes[i].path, "/dev8001/awgs/3/enable");
    EXPECT_EQ(writes[i].type, writes[0].type);
  }
  EXPECT_NE(writes.back().type, writes[0].type);  // the master's set is the synchronous one
  EXPECT_EQ(writes[3].path, "/dev8002/awgs/0/enable");

  rig.module->setInt("awg/enable", 0);
  ASSERT_TRUE(rig.waitUntil([&] { return enableWrites().size() == 12; }));
  writes = enableWrites();
  EXPECT_EQ(writes[6].path, "/dev8001/awgs/3/enable");
  EXPECT_EQ(writes[6].value, "0");
  EXPECT_EQ(writes[11].path, "/dev8002/awgs/1/enable");
}

// Clearing the device drops the enable subscription: another client's
// toggle of the old core afterwards must not end the module's thread
// (before, the run step then asked for the missing device and failed).
TEST(AwgModuleEnable, ClearedDeviceIgnoresTheOldCore) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  rig.module->setString("device", "dev2345");
  rig.module->execute();
  ASSERT_TRUE(rig.waitUntil([&] {
    for (const auto& e : rig.server->journal().entries())
      if (e.type == simserver::msg::subscribe && e.path == "/dev2345/awgs/0/enable") return true;
    return false;
  }));
  // A compile that needs the device shows that the clearing was applied.
  rig.module->setString("device", "");
  rig.module->setInt("compiler/upload", 0);
  rig.module->setString("compiler/sourcestring", "playWave(w);");
  ASSERT_TRUE(rig.waitForStatus("compiler/status", 1));
  EXPECT_NE(rig.module->getString("compiler/statusstring").find("The device node must be set."), std::string::npos);
  // The toggle's event reaches the module's session before the next sets;
  // two directory changes, each applied by a run step of its own, show that
  // the thread outlived it.
  rig.device->syncSetInt(NodePath("/dev2345/awgs/0/enable"), 1);
  TempDir first, second;
  rig.module->setString("directory", first.str());
  ASSERT_TRUE(rig.waitUntil([&] { return std::filesystem::exists(first / "awg" / "elf"); }));
  rig.module->setString("directory", second.str());
  ASSERT_TRUE(rig.waitUntil([&] { return std::filesystem::exists(second / "awg" / "elf"); }));
  EXPECT_NO_THROW(rig.carrier.rethrowOldest());
}

TEST(AwgModuleDirectory, ChangeClearsTheCacheOnceAndMakesTheTree) {
  AwgRig rig({awgDevice("VarnLI", "dev2345")});
  TempDir other;
  const auto cache = other / "awg" / "waves" / ".cache";
  std::filesystem::create_directories(cache);
  writeFile(cache / "entry", "cached");
  rig.module->execute();
  rig.module->setString("directory", other.str());
  ASSERT_TRUE(rig.waitUntil([&] { return std::filesystem::exists(other / "awg" / "elf"); }));
  EXPECT_FALSE(std::filesystem::exists(cache / "entry"));
  EXPECT_TRUE(std::filesystem::is_directory(other / "awg" / "src"));
  EXPECT_TRUE(std::filesystem::is_directory(cache));
  writeFile(cache / "entry", "cached again");
  rig.module->setString("directory", rig.dir.str());
  rig.module->setString("directory", other.str());
  ASSERT_TRUE(rig.waitUntil([&] { return rig.module->getString("directory") == other.str(); }));
  // Served in order: a compile after the sets sees them applied.
  compileString(rig, "dev2345", false);
  EXPECT_TRUE(std::filesystem::exists(cache / "entry"));
  EXPECT_TRUE(std::filesystem::exists(other / "awg" / "elf" / "dev2345_0_awg_default.elf"));
}

}  // namespace
}  // namespace qorvex::test
