#pragma once
// Whole programs through the compile driver, as a table of cases: the
// messages a user sees for each source.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

namespace qorvex::awg::test {

// The driver's configuration for a device type; Corvan plays from its FIFO.
inline AWGCompilerConfig programConfigFor(std::uint32_t device) {
  AWGCompilerConfig config;
  config.deviceType = device;
  config.fifoPlayMode = device == deviceCorvan;
  config.baseAddress = 0x80000000u;
  return config;
}

struct ProgramCase {
  const char* label;
  std::uint32_t device;
  const char* source;
  const char* messages;  // as getMessages gives them; "" for none
};

// Cases print as their label (no raw bytes in test listings).
inline void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.label; }

// The messages of compiling the case's source; a failed compile still lists them.
inline std::string compiledMessages(const ProgramCase& c) {
  AWGCompilerImpl driver(programConfigFor(c.device));
  try {
    driver.compileString(c.source);
  } catch (const std::exception&) {
  }
  return driver.getMessages();
}

}  // namespace qorvex::awg::test
