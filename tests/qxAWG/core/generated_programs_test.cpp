// Random programs of declarations and reads, well and ill typed, through
// the whole compile: each either compiles or fails with its errors listed;
// nothing crashes, hangs or leaves a half result behind.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace qorvex::awg {
namespace {

std::string randomProgram(std::mt19937& random) {
  static const char* const types[] = {"var", "const", "cvar", "string", "wave", "void"};
  static const char* const reads[] = {"DEVICE_SAMPLE_RATE", "AWG_INTEGRATION_ARM", "AWG_WAIT_TRIGGER", "nothere"};
  static const char* const noise[] = {"*/", "@", "/* open", "\r", "\r\n", "\"text", "{", "}", ";;"};
  std::string text;
  const int lines = static_cast<int>(random() % 25);
  for (int i = 0; i < lines; ++i) {
    const auto name = "n" + std::to_string(random() % 12);
    const auto pick = random() % 40;
    if (pick < 16)
      text += std::string(types[random() % 6]) + " " + name + ";";
    else if (pick < 20)
      text += name + ";";
    else if (pick < 30)
      text += std::string(reads[random() % 4]) + ";";
    else if (pick < 39)
      text += std::string(types[random() % 5]) + " " + name + "a, " + name + "b;";
    else
      text += noise[random() % 9];
    text += random() % 4 ? "\n" : " ";
  }
  return text;
}

TEST(GeneratedPrograms, CompileOrListTheirErrors) {
  std::mt19937 random(14122026);
  int compiled = 0;
  int failed = 0;
  for (int round = 0; round < 300; ++round) {
    const auto source = randomProgram(random);
    AWGCompilerConfig config;
    config.deviceType = 1u << (random() % 6);
    config.fifoPlayMode = config.deviceType == deviceCorvan;
    AWGCompilerImpl driver(config);
    bool ok = true;
    try {
      driver.compileString(source);
    } catch (const QXAWGCompilerException&) {
      ok = false;
    }
    std::ostringstream image;
    if (ok) {
      ++compiled;
      try {
        driver.writeElf(image, "p.elf");
      } catch (const QXAWGCompilerException& e) {
        // Only a program without statements has nothing to write.
        EXPECT_STREQ(e.what(), "nothing to write, empty input") << source;
      }
    } else {
      ++failed;
      EXPECT_NE(driver.getMessages().find("Compiler Error"), std::string::npos) << source;
      EXPECT_THROW(driver.writeElf(image, "p.elf"), QXAWGCompilerException) << source;
      EXPECT_TRUE(image.str().empty()) << source;
    }
  }
  // Both outcomes occur, so the generator reaches both paths.
  EXPECT_GT(compiled, 10);
  EXPECT_GT(failed, 10);
}

}  // namespace
}  // namespace qorvex::awg
