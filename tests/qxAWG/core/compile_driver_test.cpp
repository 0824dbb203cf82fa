// The compile driver end to end: programs of declarations through the whole
// pipeline to assembler records, machine words and an ELF image.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace qorvex::awg {
namespace {

AWGCompilerConfig configFor(std::uint32_t deviceType) {
  AWGCompilerConfig config;
  config.deviceType = deviceType;
  config.fifoPlayMode = deviceType == deviceCorvan;
  config.baseAddress = 0x80000000u;
  return config;
}

TEST(CompileDriver, DeclarationsCompileToAnImage) {
  const auto config = configFor(deviceCorvan);
  AWGCompilerImpl driver(config);
  driver.compileString("var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n");
  EXPECT_EQ(driver.getMessages(), "");
  std::ostringstream image;
  driver.writeElf(image, "out/program.elf");
  EXPECT_GT(image.str().size(), 64u);
}

}  // namespace
}  // namespace qorvex::awg
