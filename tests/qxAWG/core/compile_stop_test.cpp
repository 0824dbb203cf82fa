// A stop asked at any point of a compile, the back end's steps included
// (planning, allocation, rewriting, optimising, timing analysis), ends it by
// one route: the compile returns with no program and no error, and the next
// compile gives what one made without a stop gives. The stop is asked at
// the n-th look at the cancel callback, for n across the whole compile.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "utils/exception/qx_exception.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace qorvex::awg {
namespace {

class StopAtLook final : public CancelCallback {
public:
  // `throws`: stops as the AWG module's callback does, by throwing.
  explicit StopAtLook(std::uint64_t at, bool throws = false) : at_(at), throws_(throws) {}
  bool isCancelled() override {
    if (++looks_ <= at_) return false;
    if (throws_) throw QXInterruptException("Compiler interrupted.");
    return true;
  }
  std::uint64_t looks() const { return looks_; }

private:
  std::uint64_t at_;
  bool throws_;
  std::uint64_t looks_ = 0;
};

// Loops, branches, generated and file waveforms and a function: every
// back-end step has work to do.
const std::string program = R"(var a = getUserReg(0);
wave w = "shape";
void f(var n) {
  repeat (n) { playWave(1, ones(64) * 0.5); wait(10); }
}
for (cvar i = 0; i < 40; i++) {
  if (a == i) { playWave(1, sine(256, 1, 0, i + 1)); } else { playWave(1, w); }
  f(a);
  waitWave();
}
)";

struct Outcome {
  std::string error;  // what compileString threw, or ""
  std::string image;
  std::uint64_t looks = 0;
};

Outcome compile(const std::string& waves, std::uint64_t stopAt) {
  AWGCompilerConfig config;
  config.deviceType = deviceBriskSG;
  config.baseAddress = 0x80000000u;
  config.timingAnalysis = true;
  AWGCompilerImpl driver(config);
  const auto stop = std::make_shared<StopAtLook>(stopAt);
  driver.setCancelCallback(stop);
  driver.loadWaveformFiles({waves});
  Outcome out;
  try {
    driver.compileString(program);
    if (stopAt == std::numeric_limits<std::uint64_t>::max()) {
      std::ostringstream image;
      driver.writeElf(image, "program.elf");
      out.image = image.str();
    }
  } catch (const QXAWGCompilerException& e) {
    out.error = (e.what() + std::string(": ") + driver.getMessages()).substr(0, 300);
  }
  out.looks = stop->looks();
  return out;
}

TEST(CompileStop, AStopAtAnyLookEndsTheCompileWithoutErrorAndTheNextCompileIsWhole) {
  test::TempDir dir;
  std::string shape;
  for (int i = 0; i < 512; ++i) shape += std::to_string((i % 17) / 17.0) + "\n";
  test::writeFile(dir / "shape.csv", shape);
  const Outcome whole = compile(dir.str(), std::numeric_limits<std::uint64_t>::max());
  ASSERT_EQ(whole.error, "");
  ASSERT_FALSE(whole.image.empty());
  ASSERT_GT(whole.looks, 10u);
  std::cout << "compile stop: " << whole.looks << " looks at the cancel callback\n";
  // Every look of a small compile; a few hundred spread over a larger one.
  const std::uint64_t step = std::max<std::uint64_t>(1, whole.looks / 400);
  for (std::uint64_t at = 0; at < whole.looks; at += step) {
    const Outcome stopped = compile(dir.str(), at);
    EXPECT_EQ(stopped.error, "") << "stopped at look " << at << " of " << whole.looks;
    // Nothing was asked again once the stop was seen.
    EXPECT_LE(stopped.looks, at + 2) << "stopped at look " << at;
  }
  const Outcome after = compile(dir.str(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(after.image, whole.image);
}

// Writing the image of a long wave (encoding its samples, laying out and
// writing its bytes) takes seconds: a stop there ends the writing at the
// next look, which comes at a bounded amount of work, and leaves no image
// and no file (the AWG module writes a file, compile_cadl a stream).
struct ImageStop {
  const char* name;
  bool toFile;
  bool throws;
  bool whole = false;  // the image as one string (compile_cadl's)
};

void PrintTo(const ImageStop& stop, std::ostream* out) { *out << stop.name; }

class ImageWriteStop : public ::testing::TestWithParam<ImageStop> {};

const std::string longWave = "playWave(1, sine(2097152, 0.5, 0, 7));\n";

struct Written {
  std::string image;
  std::string error;  // what the writing threw, or ""
  std::uint64_t compileLooks = 0;
  std::uint64_t looks = 0;
  bool fileLeft = false;
};

// A lock-in amplifier's core: the device of the long-image cases.
AWGCompilerConfig varnConfig() {
  AWGCompilerConfig config;
  config.deviceType = deviceVarnLI;
  config.baseAddress = 0x80000000u;
  return config;
}

Written compileAndWrite(const ImageStop& how, const std::filesystem::path& file, std::uint64_t stopAt) {
  AWGCompilerImpl driver(varnConfig());
  const auto stop = std::make_shared<StopAtLook>(stopAt, how.throws);
  driver.setCancelCallback(stop);
  Written out;
  driver.compileString(longWave);
  out.compileLooks = stop->looks();
  try {
    if (how.toFile) {
      driver.writeElfFile(file.string());
      out.image = test::readFile(file);
    } else if (how.whole) {
      out.image = driver.elfImage("program.elf");
    } else {
      std::ostringstream image;
      driver.writeElf(image, "program.elf");
      out.image = image.str();
    }
  } catch (const QXInterruptException& e) {
    out.error = e.what();
  }
  out.looks = stop->looks();
  out.fileLeft = std::filesystem::exists(file);
  std::filesystem::remove(file);
  return out;
}

TEST_P(ImageWriteStop, AStopAtAnyLookEndsTheWritingWithNoImageAndNoFile) {
  const auto how = GetParam();
  test::TempDir dir;
  const auto file = dir / "program.elf";
  const Written whole = compileAndWrite(how, file, std::numeric_limits<std::uint64_t>::max());
  ASSERT_EQ(whole.error, "");
  ASSERT_GT(whole.image.size(), 4u << 20);
  const std::uint64_t writeLooks = whole.looks - whole.compileLooks;
  std::cout << "image stop: " << writeLooks << " looks while writing " << whole.image.size() << " bytes\n";
  // Looked at throughout, by the megabyte rather than by the byte.
  ASSERT_GE(writeLooks, 6u);
  EXPECT_LE(writeLooks, whole.image.size() >> 16);
  for (std::uint64_t at = whole.compileLooks; at < whole.looks; ++at) {
    const Written stopped = compileAndWrite(how, file, at);
    EXPECT_EQ(stopped.compileLooks, whole.compileLooks);
    EXPECT_NE(stopped.error, "") << "stopped at look " << at << " of " << whole.looks;
    EXPECT_EQ(stopped.image, "") << "stopped at look " << at;
    EXPECT_FALSE(stopped.fileLeft) << "stopped at look " << at;
    // Nothing was done or asked once the stop was seen.
    EXPECT_EQ(stopped.looks, at + 1) << "stopped at look " << at;
  }
  const Written after = compileAndWrite(how, file, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(after.image, whole.image);
}

INSTANTIATE_TEST_SUITE_P(Targets, ImageWriteStop,
                         ::testing::Values(ImageStop{"stream", false, false}, ImageStop{"string", false, false, true},
                                           ImageStop{"file", true, false},
                                           ImageStop{"file_module_callback", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Between two looks, the making of an image touches a bounded amount of
// fresh memory: on a machine where a page fault is dear, one zero fill or
// copy of a whole image (a buffer's growth, a copy out of a stream) would
// keep a stop waiting for as long as the image is large. The minor faults of
// the writing thread are counted between looks.
class FaultsBetweenLooks final : public CancelCallback {
public:
  // Counted between two looks of one thread: the first look of another
  // thread starts its count.
  bool isCancelled() override {
    const std::uint64_t now = threadMinorFaults();
    if (counting_ && thread_ == std::this_thread::get_id()) most_ = std::max(most_, now - last_);
    thread_ = std::this_thread::get_id();
    last_ = now;
    return false;
  }
  void startCounting() {
    thread_ = std::this_thread::get_id();
    last_ = threadMinorFaults();
    counting_ = true;
  }
  std::uint64_t most() const { return most_; }

private:
  static std::uint64_t threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_minflt);
  }
  bool counting_ = false;
  std::thread::id thread_;
  std::uint64_t last_ = 0;
  std::uint64_t most_ = 0;
};

TEST(CompileStop, MakingAnImageTouchesBoundedFreshMemoryBetweenLooks) {
  test::TempDir dir;
  constexpr std::uint64_t samples = std::uint64_t{1} << 24;  // a 32 MiB image
  for (const bool toFile : {false, true}) {
    AWGCompilerImpl driver(varnConfig());
    const auto faults = std::make_shared<FaultsBetweenLooks>();
    driver.setCancelCallback(faults);
    driver.compileString("playWave(zeros(" + std::to_string(samples) + "));\n");
    // Looks during the compile come from its own thread.
    faults->startCounting();
    std::uint64_t imageSize = 0;
    if (toFile) {
      driver.writeElfFile((dir / "program.elf").string());
      imageSize = std::filesystem::file_size(dir / "program.elf");
    } else {
      imageSize = driver.elfImage("program.elf").size();
    }
    ASSERT_GE(imageSize, 2 * samples);
    // 4 MiB of pages: a few of the 1 MiB pieces the work is cut into.
    EXPECT_LE(faults->most(), 1024u) << (toFile ? "file" : "string") << ": " << imageSize << " bytes";
  }
}

// A long generated wave grows between looks too: its samples and markers
// zero-filled or copied at once, before the generator's first look, would
// keep a stop waiting for as long as the wave is long (seconds for a few
// hundred million samples): the generators of constants, the
// transformations that copied their input whole before their loop, and the
// zeros a placeholder gets when an element of it is read or written.
class GeneratedWaveStop : public ::testing::TestWithParam<const char*> {};

TEST_P(GeneratedWaveStop, GeneratingALongWaveTouchesBoundedFreshMemoryBetweenLooks) {
  constexpr std::uint64_t samples = std::uint64_t{1} << 24;  // 128 MiB of samples
  std::string call = GetParam();
  for (auto at = call.find('N'); at != std::string::npos; at = call.find('N'))
    call.replace(at, 1, std::to_string(samples));
  AWGCompilerImpl driver(varnConfig());
  const auto faults = std::make_shared<FaultsBetweenLooks>();
  driver.setCancelCallback(faults);
  faults->startCounting();
  driver.compileString("wave w = " + call + ";\nplayWave(w);\n");
  ASSERT_EQ(driver.getMessages().find("Error"), std::string::npos) << driver.getMessages();
  EXPECT_LE(faults->most(), 1024u) << call;
}

INSTANTIATE_TEST_SUITE_P(Generators, GeneratedWaveStop,
                         ::testing::Values("zeros(N)", "ones(N)", "rect(N, 0.5)", "marker(N, 1)", "sine(N, 1, 0, 8)",
                                           "sawtooth(N, 1, 0, 0)", "gauss(N, 1, 1000, 100)", "randomUniform(N)",
                                           "randomGauss(N, 1, 0, 0.1)", "flip(ones(N))", "cut(ones(N), N - 1, 0)",
                                           "circshift(ones(N), 5)", "join(ones(N), zeros(64))",
                                           "placeholder(N); w[3] = 0.5", "placeholder(N); var x = w[3]"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('(')) + std::to_string(info.index);
                         });

// A stopped compile has no image: writing one is refused as interrupted.
TEST(CompileStop, AStoppedCompileWritesNoImage) {
  test::TempDir dir;
  AWGCompilerImpl driver(varnConfig());
  const auto stop = std::make_shared<StopAtLook>(0);
  driver.setCancelCallback(stop);
  driver.compileString(program);
  std::ostringstream image;
  EXPECT_THROW(driver.writeElf(image, "program.elf"), QXInterruptException);
  EXPECT_EQ(image.str(), "");
  EXPECT_THROW(driver.writeElfFile((dir / "program.elf").string()), QXInterruptException);
  EXPECT_FALSE(std::filesystem::exists(dir / "program.elf"));
}

}  // namespace
}  // namespace qorvex::awg
