// The compile driver: waveform files, compile entry points, messages, and
// the image written only after a successful compile.
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/core/device_names.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave_file.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

namespace qorvex::awg {
namespace {

AWGCompilerConfig configFor(std::uint32_t deviceType) {
  AWGCompilerConfig config;
  config.deviceType = deviceType;
  config.fifoPlayMode = deviceType == deviceCorvan;
  config.baseAddress = 0x80000000u;
  return config;
}

std::string compileError(AWGCompilerImpl& driver, const std::string& source) {
  try {
    driver.compileString(source);
  } catch (const QXAWGCompilerException& e) {
    return e.what();
  }
  return "no error";
}

std::string imageOf(AWGCompilerImpl& driver, const std::string& fileName = "program.elf") {
  std::ostringstream out;
  driver.writeElf(out, fileName);
  return out.str();
}

struct CancelNow : CancelCallback {
  bool isCancelled() override { return true; }
};

// ---- raw waveform files ----

struct RawWordCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
};
void PrintTo(const RawWordCase& c, std::ostream* os) { *os << c.name; }

const RawWordCase rawWordCases[] = {
    {"FullScaleKeepsFourteenBits", {0xff, 0x7f}, {32764 / 32767.0}, {3}},
    {"NegativeFullScale", {0x01, 0x80}, {-32768 / 32767.0}, {1}},
    {"OddLastByteIsDropped", {0x04, 0x00, 0xfc, 0xff, 0x55}, {4 / 32767.0, -4 / 32767.0}, {0, 0}},
    {"EmptyFile", {}, {}, {}},
};

class RawWaveFileTest : public ::testing::TestWithParam<RawWordCase> {};

TEST_P(RawWaveFileTest, DecodesWordsAsFourteenBitSamplesWithMarkers) {
  const auto& c = GetParam();
  const auto signal = decodeRawWaveFile(c.bytes);
  EXPECT_EQ(signal.samples, c.samples);
  EXPECT_EQ(signal.markers, c.markers);
  EXPECT_EQ(signal.channels, 1);
  EXPECT_EQ(signal.length, c.samples.size());
}

INSTANTIATE_TEST_SUITE_P(Driver, RawWaveFileTest, ::testing::ValuesIn(rawWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawWaveFile, RandomFilesRoundTripWordForWord) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes(random() % 301);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const auto signal = decodeRawWaveFile(bytes);
    ASSERT_EQ(signal.samples.size(), bytes.size() / 2);
    ASSERT_EQ(signal.markers.size(), bytes.size() / 2);
    std::uint8_t orOfMarkers = 0;
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
      const auto scaled = std::lround(signal.samples[i] * 32767.0);
      ASSERT_EQ(scaled % 4, 0);
      const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)) | signal.markers[i];
      ASSERT_EQ(word, bytes[2 * i] | bytes[2 * i + 1] << 8) << "word " << i << " of round " << round;
      orOfMarkers |= signal.markers[i];
    }
    ASSERT_EQ(signal.markerBits, std::vector<std::uint8_t>{orOfMarkers});
  }
}

// ---- loading waveform files ----

TEST(LoadWaveformFiles, TakesRawFilesByExactExtensionAndSkipsTheCacheDirectory) {
  test::TempDir dir;
  const auto waves = dir / "waves";
  std::filesystem::create_directories(waves / "nested");
  std::filesystem::create_directories(waves / "cache");
  test::writeFile(waves / "a.bin", std::string("\x04\x00\x08\x00", 4));
  test::writeFile(waves / "nested" / "b.wave", std::string("\x01\x00", 2));
  test::writeFile(waves / "c.WAVE", std::string("\x01\x00", 2));
  test::writeFile(waves / "d.wave16", std::string("\x01\x00", 2));
  test::writeFile(waves / "e.csv", "0.5\n");
  test::writeFile(waves / "cache" / "f.bin", std::string("\x01\x00", 2));
  auto config = configFor(deviceVarnLI);
  config.cacheDirectory = waves / "cache";
  AWGCompilerImpl driver(config);

  test::LogCapture log(4);
  testing::internal::CaptureStderr();
  driver.loadWaveformFiles({waves.string(), (dir / "missing.bin").string()});
  const auto stderrText = testing::internal::GetCapturedStderr();

  const auto& table = *driver.wavetable();
  ASSERT_TRUE(table.hasWaveform("a"));
  // Read on first use, not when registered.
  EXPECT_EQ(table.findWaveform("a")->length(), 0u);
  EXPECT_EQ(driver.wavetable()->waveformLength("a"), 2u);
  EXPECT_TRUE(table.hasWaveform("b"));
  EXPECT_TRUE(table.hasWaveform("e"));
  EXPECT_FALSE(table.hasWaveform("c"));
  EXPECT_FALSE(table.hasWaveform("d"));
  EXPECT_FALSE(table.hasWaveform("f"));
  // A missing input is said in the messages of a compile that fails, never on stderr.
  EXPECT_EQ(stderrText, "");
  EXPECT_TRUE(log.contains("Attempting to load waveform file in Corvan sample format. Not yet implemented!"));
}

// A missing input is named as a folder, or as a file by a wave file's
// extension; the compiler says it in the messages of a compile that fails.
TEST(LoadWaveformFiles, AMissingInputIsSaidAsFolderOrFileInTheMessagesOfAFailedCompile) {
  test::TempDir dir;
  const std::string folder = (dir / "missing").string();
  const std::string file = (dir / "gone.csv").string();
  AWGCompilerImpl clean(configFor(deviceVarnLI));
  clean.loadWaveformFiles({folder, file});
  clean.compileString("wait(1);\n");
  EXPECT_EQ(clean.getMessages(), "");
  AWGCompilerImpl failing(configFor(deviceVarnLI));
  failing.loadWaveformFiles({folder, file});
  EXPECT_THROW(failing.compileString("playWave(\"w\");\n"), QXAWGCompilerException);
  EXPECT_NE(failing.getMessages().find("Warning: wave folder '" + folder + "' does not exist\nWarning: wave file '" +
                                       file + "' does not exist\n"),
            std::string::npos)
      << failing.getMessages();
}

// A link loop among the folder's entries cannot be examined: it is skipped
// and named, and the walk goes on to the folder's other waves.
TEST(LoadWaveformFiles, AnEntryThatCannotBeExaminedIsNamedAndTheRestOfTheFolderIsFound) {
  test::TempDir dir;
  const auto waves = dir / "waves";
  std::filesystem::create_directories(waves);
  for (int k = 0; k < 30; ++k) test::writeFile(waves / ("w" + std::to_string(k) + ".csv"), "0.5\n");
  std::filesystem::create_symlink("z.csv", waves / "a.csv");
  std::filesystem::create_symlink("a.csv", waves / "z.csv");
  AWGCompilerImpl driver(configFor(deviceVarnLI));
  driver.loadWaveformFiles({waves.string()});
  for (int k = 0; k < 30; ++k) EXPECT_TRUE(driver.wavetable()->hasWaveform("w" + std::to_string(k))) << k;
  EXPECT_THROW(driver.compileString("playWave(\"missing\");\n"), QXAWGCompilerException);
  const std::string messages = driver.getMessages();
  EXPECT_NE(messages.find("'" + (waves / "a.csv").string() + "' in the wave folder cannot be examined"),
            std::string::npos)
      << messages;
  EXPECT_EQ(messages.find("no such file or directory: '" + waves.string() + "'"), std::string::npos) << messages;
}

TEST(LoadWaveformFiles, ACancelledCompileLoadsNothingAndRaisesNothing) {
  test::TempDir dir;
  test::writeFile(dir / "a.bin", std::string("\x04\x00", 2));
  const auto config = configFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  const auto cancel = std::make_shared<CancelNow>();
  driver.setCancelCallback(cancel);
  EXPECT_NO_THROW(driver.loadWaveformFiles({(dir / "a.bin").string()}));
  EXPECT_FALSE(driver.wavetable()->hasWaveform("a"));
}

// Every kind of wave file at the wave file limit is read when played; one
// byte more is refused with its name and size before a byte is read. (The
// limit is lowered through its test seam: the real one is gigabytes.)
struct WaveFileLimitCase {
  const char* name;
  const char* fileName;
  std::string content;  // at the limit
  std::string extra;    // one byte more
};
void PrintTo(const WaveFileLimitCase& c, std::ostream* os) { *os << c.name; }

class WaveFileLimit : public ::testing::TestWithParam<WaveFileLimitCase> {
protected:
  static constexpr std::uint64_t limit = 1024;
  void SetUp() override { setMaxWaveformBytes(limit); }
  void TearDown() override { setMaxWaveformBytes(0); }
};

TEST_P(WaveFileLimit, AtTheLimitIsReadOneByteBeyondIsRefusedWithItsName) {
  const auto& c = GetParam();
  for (const bool beyond : {false, true}) {
    test::TempDir dir;
    const auto path = test::writeFile(dir / c.fileName, c.content + (beyond ? c.extra : std::string()));
    ASSERT_EQ(std::filesystem::file_size(path), limit + (beyond ? 1 : 0));
    AWGCompilerImpl driver(configFor(deviceBriskSG));
    driver.loadWaveformFiles({dir.str()});
    if (!beyond) {
      EXPECT_EQ(compileError(driver, "playWave(\"w\");\n"), "no error") << driver.getMessages();
      continue;
    }
    EXPECT_NE(compileError(driver, "playWave(\"w\");\n"), "no error");
    const std::string refusal = "wave file '" + path.string() + "' is " + std::to_string(limit + 1) +
                                " bytes, more than the limit of " + std::to_string(limit) + " bytes for a wave file";
    EXPECT_NE(driver.getMessages().find("Compiler Error (line: 1): " + refusal), std::string::npos)
        << driver.getMessages();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Driver, WaveFileLimit,
    ::testing::Values(WaveFileLimitCase{"wave", "w.wave", std::string(1024, '\0'), std::string(1, '\0')},
                      WaveFileLimitCase{"bin", "w.bin", std::string(1024, '\0'), std::string(1, '\0')},
                      WaveFileLimitCase{"csv", "w.csv", [] {
                                          std::string s;
                                          for (int i = 0; i < 256; ++i) s += "0.5\n";
                                          return s;
                                        }(),
                                        " "},
                      WaveFileLimitCase{"txt", "w.txt", [] {
                                          std::string s;
                                          for (int i = 0; i < 256; ++i) s += "0.5\n";
                                          return s;
                                        }(),
                                        " "}),
    [](const auto& info) { return std::string(info.param.name); });

// The source is bounded before it is read or compiled.
TEST(CompileDriver, ASourceBeyondTheLimitIsRefusedWithItsSize) {
  test::TempDir dir;
  const std::uint64_t limit = 16 << 20;
  const auto path = test::writeFile(dir / "big.seqc", std::string(limit + 1, '\n'));
  AWGCompilerImpl driver(configFor(deviceBriskSG));
  EXPECT_THROW(
      {
        try {
          driver.compileFile(path.string());
        } catch (const QXAWGCompilerException& e) {
          EXPECT_STREQ(e.what(), ("source file '" + path.string() + "' is " + std::to_string(limit + 1) +
                                  " bytes long, more than the limit of " + std::to_string(limit) +
                                  " bytes for a program's source")
                                     .c_str());
          throw;
        }
      },
      QXAWGCompilerException);
  AWGCompilerImpl atLimit(configFor(deviceBriskSG));
  EXPECT_EQ(compileError(atLimit, std::string(limit, '\n')), "no error");
  AWGCompilerImpl beyond(configFor(deviceBriskSG));
  EXPECT_EQ(compileError(beyond, std::string(limit + 1, '\n')),
            "source is " + std::to_string(limit + 1) + " bytes long, more than the limit of " + std::to_string(limit) +
                " bytes for a program's source");
}

// ---- compile entry points ----

TEST(CompileDriver, UnsupportedDeviceTypeFailsAtConstruction) {
  const auto config = configFor(3);
  try {
    AWGCompiler compiler(config);
    FAIL() << "constructed";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "Instantiated compiler for unsupported device type");
  }
}

// ---- a config given as a temporary ----

// A waveform file, read with the config's cache folder, and a compile whose
// image depends on the device: the config is still read after construction.
struct TemporaryConfigRun {
  std::filesystem::path waves;
  std::filesystem::path cache;
  AWGCompilerConfig config() const {
    auto c = configFor(deviceVarnLI);
    c.sampleRate = 2.4e9;
    c.cacheDirectory = cache;  // a long path: its text lives on the heap
    return c;
  }
  template <typename Driver>
  std::string image(Driver& driver) const {
    driver.loadWaveformFiles({waves.string()});
    driver.compileString("playWave(\"ramp\");\n");
    std::ostringstream out;
    driver.writeElf(out, "program.elf");
    return out.str();
  }
};

struct TemporaryConfigCase {
  const char* name;
  std::string (*run)(const TemporaryConfigRun&);
};
void PrintTo(const TemporaryConfigCase& c, std::ostream* out) { *out << c.name; }

const TemporaryConfigCase kTemporaryConfigCases[] = {
    {"Driver", [](const TemporaryConfigRun& r) {
       AWGCompilerImpl driver(r.config());
       return r.image(driver);
     }},
    {"PublicCompiler", [](const TemporaryConfigRun& r) {
       AWGCompiler compiler(r.config());
       return r.image(compiler);
     }},
};

class TemporaryConfig : public ::testing::TestWithParam<TemporaryConfigCase> {};

TEST_P(TemporaryConfig, IsKeptByTheCompilerAndGivesTheSameImage) {
  test::TempDir dir;
  const TemporaryConfigRun run{dir / "waves", dir / "a-cache-folder-whose-name-is-longer-than-any-short-string"};
  std::filesystem::create_directories(run.cache);
  std::filesystem::create_directories(run.waves);
  test::writeFile(run.waves / "ramp.csv", "0\n0.25\n0.5\n0.75\n");
  const AWGCompilerConfig kept = run.config();
  AWGCompilerImpl reference(kept);
  const std::string expected = run.image(reference);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(GetParam().run(run), expected);
}

INSTANTIATE_TEST_SUITE_P(Faces, TemporaryConfig, ::testing::ValuesIn(kTemporaryConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompileDriver, FifoPlayModeMustMatchTheDevice) {
  auto corvan = configFor(deviceCorvan);
  corvan.fifoPlayMode = false;
  AWGCompilerImpl withoutFifo(corvan);
  EXPECT_EQ(compileError(withoutFifo, "var a;"), "FIFO play mode is required on device type 'Corvan'");
  auto brisk = configFor(deviceBriskQC);
  brisk.fifoPlayMode = true;
  AWGCompilerImpl withFifo(brisk);
  EXPECT_EQ(compileError(withFifo, "var a;"), "FIFO play mode is not supported on device type 'BriskQC (SG)'");
}

TEST(CompileDriver, CompileFileNeedsAnExistingFile) {
  test::TempDir dir;
  const auto config = configFor(deviceVarnQA);
  AWGCompilerImpl driver(config);
  const auto missing = (dir / "missing.seqc").string();
  try {
    driver.compileFile(missing);
    FAIL() << "compiled";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()), "Input file '" + missing + "' does not exist");
  }
  try {
    driver.compileFile(dir.str());
    FAIL() << "compiled a directory";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()),
              "no such file or directory: '" + dir.str() + "' (it is a directory, not a regular file)");
  }
  const auto source = test::writeFile(dir / "prog.seqc", "var a;\r\nconst b;\r\n");
  driver.compileFile(source.string());
  // The JSON writer escapes each "/" of the path.
  std::string escaped;
  for (const char c : source.string()) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_NE(imageOf(driver).find("\"source\":\"" + escaped + "\""), std::string::npos);
}

TEST(CompileDriver, MessagesKeepTheirLinesAfterAFailedCompile) {
  const auto config = configFor(deviceBriskSG);
  AWGCompilerImpl driver(config);
  EXPECT_EQ(compileError(driver, "var a;\nAWG_INTEGRATION_ARM;\nvar a;\nvar a;\n"),
            "Compiler error while evaluating sequence");
  EXPECT_EQ(driver.getMessages(),
            "Warning (line: 2): constant 'AWG_INTEGRATION_ARM' is deprecated, please use 'startQA' function\n"
            "Compiler Error (line: 3): tried to define 'a' but it is already defined\n"
            "Compiler Error (line: 4): tried to define 'a' but it is already defined\n");
}

TEST(CompileDriver, SyntaxErrorsAreListedAtTheirLine) {
  const auto config = configFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  EXPECT_EQ(compileError(driver, "var a;\nvar b; */\n"), "Syntax error while parsing sequence");
  EXPECT_EQ(driver.getMessages(), "Compiler Error (line: 2): unexpected token '*/'\n");
}

TEST(CompilerMessages, FormatBySeverityWithAndWithoutALine) {
  EXPECT_EQ(formatCompilerMessage({CompilerMessage::error, 0, "broken"}), "Compiler Error: broken");
  EXPECT_EQ(formatCompilerMessage({CompilerMessage::warning, 12, "odd"}), "Warning (line: 12): odd");
  EXPECT_EQ(formatCompilerMessage({CompilerMessage::info, 1, "note"}), "Info (line: 1): note");
  EXPECT_EQ(formatCompilerMessage({7, -3, "other"}), ": other");
}

TEST(DeviceNames, TypesAndCorvanGroupings) {
  EXPECT_EQ(deviceTypeName(32), "BriskQC (SG)");
  EXPECT_EQ(deviceTypeName(3), "");
  auto config = configFor(deviceCorvan);
  for (const auto& [cores, name] : {std::pair{1u, "4x2"}, {2u, "2x4"}, {4u, "1x8"}, {3u, ""}}) {
    config.coreCount = cores;
    EXPECT_EQ(channelGroupingName(config), name) << cores;
  }
  auto brisk = configFor(deviceBriskSG);
  EXPECT_EQ(channelGroupingName(brisk), "");
}

// ---- writing the image ----

TEST(WriteElf, AfterAFailedCompileThrowsAndWritesNothing) {
  test::TempDir dir;
  const auto config = configFor(deviceVarnLI);
  for (const std::string source : {"var a;\nvar b */\n", "var a;\nvar a;\n"}) {
    AWGCompilerImpl driver(config);
    EXPECT_NE(compileError(driver, source), "no error") << source;
    std::ostringstream out;
    EXPECT_THROW(driver.writeElf(out, "program.elf"), QXAWGCompilerException) << source;
    EXPECT_TRUE(out.str().empty()) << source;
    const auto path = dir / "program.elf";
    EXPECT_THROW(driver.writeElfFile(path.string()), QXAWGCompilerException) << source;
    EXPECT_FALSE(std::filesystem::exists(path)) << source;
  }
  AWGCompilerImpl neverCompiled(config);
  EXPECT_THROW(imageOf(neverCompiled), QXAWGCompilerException);
}

TEST(WriteElf, AProgramWithoutStatementsHasNothingToWrite) {
  const auto config = configFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  driver.compileString("// only a comment\n");
  try {
    imageOf(driver);
    FAIL() << "written";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "nothing to write, empty input");
  }
}

TEST(WriteElf, AnUnwritableFileIsReportedWithItsName) {
  test::TempDir dir;
  const auto config = configFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  driver.compileString("var a;");
  const auto path = (dir / "no" / "such" / "dir.elf").string();
  try {
    driver.writeElfFile(path);
    FAIL() << "written";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()), "Could not write to file '" + path + "': invalid path or filename");
  }
}

// ---- determinism ----

const char* const deterministicProgram = "var a;\nconst b;\ncvar c;\nstring s;\nwave w;\nwave v;\nDEVICE_SAMPLE_RATE;\n";

std::pair<std::string, std::string> listingAndImage(std::uint32_t deviceType) {
  auto config = configFor(deviceType);
  config.timingAnalysis = true;
  config.sampleRate = 2.4e9;
  AWGCompilerImpl driver(config);
  driver.compileString(deterministicProgram);
  return {driver.assemblyListing(), imageOf(driver)};
}

TEST(Determinism, TwoCompilesOnOneThreadGiveTheSameImage) {
  for (const auto type : {deviceVarnLI, deviceCorvan, deviceBriskQA}) {
    const auto first = listingAndImage(type);
    const auto second = listingAndImage(type);
    EXPECT_EQ(first.first, second.first) << type;
    EXPECT_EQ(first.second, second.second) << type;
  }
}

TEST(Determinism, CompilesOnTwoThreadsAtOnceMatchASingleCompile) {
  const auto expected = listingAndImage(deviceCorvan);
  std::pair<std::string, std::string> results[2];
  std::thread one([&] { results[0] = listingAndImage(deviceCorvan); });
  std::thread two([&] { results[1] = listingAndImage(deviceCorvan); });
  one.join();
  two.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.first, expected.first);
    EXPECT_EQ(result.second, expected.second);
  }
}

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

// Waveforms as the wavetable placed them for the program's plays, written
// around the program in address order; a gap before a waveform is filled
// with zeros rounded down to its alignment.
void expectWaveformsAsPlaced(AWGCompilerImpl& driver, std::uint64_t expectedFills) {
  std::ostringstream out;
  driver.writeElf(out, "program.elf");
  const auto bytes = out.str();
  ElfReader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "program.elf");
  std::vector<std::string> names;
  for (const auto& section : reader.sections()) names.emplace_back(section.name);
  const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };

  auto placed = driver.wavetable()->waveforms();
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a->address < b->address; });
  std::uint64_t end = driver.wavetable()->placementStart();
  std::uint64_t fills = 0;
  std::ptrdiff_t previous = 0;
  for (const auto& waveform : placed) {
    EXPECT_TRUE(waveform->used) << waveform->name;
    const auto data = reader.getSection(".wf_" + waveform->name);
    EXPECT_EQ(data.address, waveform->address) << waveform->name;
    EXPECT_GT(at(".wf_" + waveform->name), previous) << waveform->name;
    previous = at(".wf_" + waveform->name);
    const auto gap = (waveform->address - end) / waveform->alignment * waveform->alignment;
    if (gap > 0) {
      EXPECT_EQ(reader.getSection(".dd_" + waveform->name).size, gap) << waveform->name;
      EXPECT_EQ(at(".dd_" + waveform->name) + 1, at(".wf_" + waveform->name));
      ++fills;
    } else {
      EXPECT_EQ(at(".dd_" + waveform->name), static_cast<std::ptrdiff_t>(names.size())) << waveform->name;
    }
    end = waveform->address + data.size;
  }
  EXPECT_LT(previous, at(".text"));
  EXPECT_EQ(fills, expectedFills);
}

TEST(WriteElf, AbsolutePlacementPadsToTheWaveformsAlignment) {
  const auto config = configFor(deviceVarnLI);  // absolute placement, 2 bytes a sample
  AWGCompilerImpl driver(config);
  for (const auto& [name, samples] : {std::pair{"first", 1500}, std::pair{"second", 16}, std::pair{"third", 1000}})
    driver.wavetable()->addLoadedSignal(name, Signal(std::vector<double>(samples, 0.5), 1), "");
  driver.compileString("playWave(\"second\");\nplayWave(\"first\");\nplayWave(\"third\");\n");
  // The wavetable packs in steps of 64 bytes and starts a page for what
  // does not fit: no gap reaches the alignment, nothing to fill.
  ASSERT_EQ(driver.wavetable()->waveforms().size(), 3u);
  expectWaveformsAsPlaced(driver, 0);

  // A 64-byte aligned waveform placed 400 bytes behind the one before it:
  // the fill is 384 bytes.
  const auto first = driver.wavetable()->findWaveform("first");
  const auto third = driver.wavetable()->findWaveform("third");
  ASSERT_TRUE(first && third);
  third->address = first->address + 2 * first->length() + 400;
  third->alignment = 64;
  expectWaveformsAsPlaced(driver, 1);
  std::ostringstream out;
  driver.writeElf(out, "program.elf");
  const auto bytes = out.str();
  ElfReader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "program.elf");
  EXPECT_EQ(reader.getSection(".dd_third").size, 384u);
}

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

TEST(CompileDriver, MoreUsedWaveformsThanTheDeviceHoldsFailAfterAssembly) {
  const auto config = configFor(deviceBriskSG);
  AWGCompilerImpl driver(config);
  const auto limit = getDeviceConstants(deviceBriskSG).maxWaveforms;
  for (std::uint64_t i = 0; i <= limit; ++i) {
    const auto waveform =
        driver.wavetable()->addLoadedSignal("w" + std::to_string(i), Signal(std::vector<double>(32, 0.0), 1), "");
    waveform->used = true;
  }
  EXPECT_EQ(compileError(driver, "var a;"), "Compiler error while generating assembly");
  EXPECT_EQ(driver.getMessages(), "Compiler Error: number of waveforms in wavetable is too large - has " +
                                      std::to_string(limit + 1) + " waveforms, maximum is " +
                                      std::to_string(limit) + "\n");
  EXPECT_THROW(imageOf(driver), QXAWGCompilerException);
}

// A planning failure is the program's error: recorded, the later steps run,
// and the compile fails before anything is assembled.
TEST(CompileDriver, APlanThatDoesNotFitFailsWithItsMessage) {
  const auto config = configFor(deviceBriskSG);
  AWGCompilerImpl driver(config);
  EXPECT_EQ(compileError(driver, "wave w = ones(300000);\nplayWave(w);\n"),
            "Compiler error while assembling output file");
  EXPECT_EQ(driver.getMessages(), "Compiler Error: waveforms are not fitting into wave memory\n");
  EXPECT_THROW(imageOf(driver), QXAWGCompilerException);
}

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

// One var increment per line assembles to one machine word, so the program
// size is the frame plus the line count.
std::string increments(std::uint64_t lines) {
  std::string text = "var a = 0;\n";
  for (std::uint64_t i = 0; i < lines; ++i) text += "a = a + 1;\n";
  return text;
}

std::uint64_t textWords(AWGCompilerImpl& driver) {
  const auto bytes = imageOf(driver);
  ElfReader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "program.elf");
  return reader.getSection(".text").size / 4;
}

struct InstructionLimitCase {
  const char* name;
  std::uint32_t deviceType;
};
void PrintTo(const InstructionLimitCase& c, std::ostream* os) { *os << c.name; }

class InstructionLimitTest : public ::testing::TestWithParam<InstructionLimitCase> {};

TEST_P(InstructionLimitTest, TheLimitItselfCompilesAndOneWordMoreFails) {
  const auto config = configFor(GetParam().deviceType);
  const auto limit = getDeviceConstants(GetParam().deviceType).maxInstructions;
  std::uint64_t frame = 0;
  {
    AWGCompilerImpl driver(config);
    driver.compileString(increments(1));
    frame = textWords(driver) - 1;
  }
  {
    AWGCompilerImpl driver(config);
    driver.compileString(increments(limit - frame));
    EXPECT_EQ(textWords(driver), limit);
    EXPECT_EQ(driver.getMessages(), "");
  }
  AWGCompilerImpl driver(config);
  EXPECT_EQ(compileError(driver, increments(limit - frame + 1)), "Compiler error while generating assembly");
  EXPECT_EQ(driver.getMessages(), "Compiler Error: program is too large to fit into memory - has " +
                                      std::to_string(limit + 1) + " instructions, maximum is " +
                                      std::to_string(limit) + "\n");
  EXPECT_THROW(imageOf(driver), QXAWGCompilerException);
}

// Waits of one cycle are nops, which no optimisation removes: a program of
// twice the limit of them stops at the statement that passes the limit, and
// the message counts what was known then (the rest is never evaluated).
TEST_P(InstructionLimitTest, AProgramPastTheLimitInWhatStaysFailsBeforeTheBackEnd) {
  const auto limit = getDeviceConstants(GetParam().deviceType).maxInstructions;
  std::string source;
  for (std::uint64_t i = 0; i < 2 * limit; ++i) source += "wait(1);\n";
  AWGCompilerImpl driver(configFor(GetParam().deviceType));
  EXPECT_EQ(compileError(driver, source), "Compiler error while generating assembly");
  const auto messages = driver.getMessages();
  const auto counted = messages.find(" - has " + std::to_string(limit + 1) + " instructions, maximum is " +
                                     std::to_string(limit) + "\n");
  EXPECT_TRUE(messages.rfind("Compiler Error: program is too large to fit into memory", 0) == 0 &&
              counted != std::string::npos)
      << messages;
}

// Code behind an endless loop is removed as unreachable: however much of it
// there is, the early bound does not count it and the program compiles.
TEST_P(InstructionLimitTest, UnreachableCodePastTheLimitStillCompiles) {
  const auto limit = getDeviceConstants(GetParam().deviceType).maxInstructions;
  std::string source = "while (1) {\n  wait(5);\n}\n";
  for (std::uint64_t i = 0; i < 2 * limit; ++i) source += "wait(1);\n";
  AWGCompilerImpl driver(configFor(GetParam().deviceType));
  EXPECT_NO_THROW(driver.compileString(source)) << driver.getMessages();
  EXPECT_LT(textWords(driver), limit);
}

const InstructionLimitCase instructionLimitCases[] = {
    {"VarnLI", deviceVarnLI},
    {"Corvan", deviceCorvan},
    {"VarnQA", deviceVarnQA},
    {"BriskSG", deviceBriskSG},
};
INSTANTIATE_TEST_SUITE_P(Driver, InstructionLimitTest, ::testing::ValuesIn(instructionLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

// Random waveforms come from a generator reseeded by every compile: the
// same program gives the same samples again and on two threads at once,
// while two calls within one program draw different samples.
const char* const randomProgram =
    "wave r = randomUniform(64);\nwave g = randomGauss(128, 0.5, 0, 0.3);\nplayWave(1, r);\nplayWave(1, g);\n"
    "playWave(1, randomUniform(64));\n";

std::pair<std::string, std::string> randomListingAndImage() {
  const auto config = configFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  driver.compileString(randomProgram);
  return {driver.assemblyListing(), imageOf(driver)};
}

std::vector<std::uint8_t> sectionBytes(const std::string& image, const std::string& name) {
  ElfReader reader(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), "program.elf");
  const auto& section = reader.getSection(name);
  return {section.data.begin(), section.data.end()};
}

TEST(Determinism, RandomWaveformsAreTheSameAgainAndOnTwoThreads) {
  const auto expected = randomListingAndImage();
  const auto first = sectionBytes(expected.second, ".wf___randomUniform_1_1");
  const auto third = sectionBytes(expected.second, ".wf___randomUniform_5_4");
  ASSERT_EQ(first.size(), 128u);
  EXPECT_NE(first, third);
  EXPECT_NE(first, std::vector<std::uint8_t>(first.size(), 0));

  EXPECT_EQ(randomListingAndImage(), expected);
  std::pair<std::string, std::string> results[2];
  std::thread one([&] { results[0] = randomListingAndImage(); });
  std::thread two([&] { results[1] = randomListingAndImage(); });
  one.join();
  two.join();
  EXPECT_EQ(results[0], expected);
  EXPECT_EQ(results[1], expected);
}

}  // namespace
}  // namespace qorvex::awg
