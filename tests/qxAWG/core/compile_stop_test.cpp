// A stop asked at any point of a compile, the back end's steps included
// (planning, allocation, rewriting, optimising, timing analysis), ends it by
// one route: the compile returns with no program and no error, and the next
// compile gives what one made without a stop gives. The stop is asked at
// the n-th look at the cancel callback, for n across the whole compile.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "utils/exception/qx_exception.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace qorvex::awg {
namespace {

class StopAtLook final : public CancelCallback {
public:
  explicit StopAtLook(std::uint64_t at) : at_(at) {}
  bool isCancelled() override { return ++looks_ > at_; }
  std::uint64_t looks() const { return looks_; }

private:
  std::uint64_t at_;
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

}  // namespace
}  // namespace qorvex::awg
