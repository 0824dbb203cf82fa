// A cache model failure is the program's error like any other planning
// failure: recorded with the compile's other messages, the compile failing
// with the compiler's own exception.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace qorvex::awg {
namespace {

using ::testing::HasSubstr;

// Seven waveforms streamed in turn through VarnLI's 128 KiB cache: the
// shrinking shares leave a slot that no gap takes.
const char* const overfullLoop =
      "wave w0 = ones(29696);\n"
      "wave w1 = ones(43008);\n"
      "wave w2 = ones(60416);\n"
      "wave w3 = ones(32768);\n"
      "wave w4 = ones(9216);\n"
      "wave w5 = ones(59392);\n"
      "wave w6 = ones(3072);\n"
      "repeat(3) {\n"
      "playWave(w0);\n"
      "playWave(w1);\n"
      "playWave(w2);\n"
      "playWave(w3);\n"
      "playWave(w4);\n"
      "playWave(w5);\n"
      "playWave(w6);\n"
      "}\n";

TEST(CacheFullCompile, ACacheThatCannotTakeTheNextSlotIsARecordedCompileError) {
  AWGCompilerConfig config;
  config.deviceType = deviceVarnLI;
  AWGCompilerImpl driver(config);
  std::string error = "no error";
  try {
    driver.compileString(overfullLoop);
  } catch (const QXAWGCompilerException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Compiler error while assembling output file");
  EXPECT_THAT(driver.getMessages(), HasSubstr("Compiler Error: cache memory full"));
  std::ostringstream image;
  EXPECT_THROW(driver.writeElf(image, "program.elf"), QXAWGCompilerException);
}

}  // namespace
}  // namespace qorvex::awg
