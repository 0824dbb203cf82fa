// Compiles many Cadl programs with chosen optimizer pass flags, for the
// Python tests that run the compiled code on a simulator of their own:
//   cadl_batch_compile <device type> <pass flags>...
// Standard input holds the programs, each ended by a NUL byte. For every
// program and every pass-flag value, in that order, one line goes to standard
// output: "ok <image as hex>" or "error <messages as one line>".
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"

#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string compileOne(const std::string& source, std::uint32_t deviceType, std::uint32_t passes) {
  using namespace qorvex::awg;
  AWGCompilerConfig config;
  config.deviceType = deviceType;
  config.fifoPlayMode = deviceType == deviceCorvan;
  // As the instruments that play from wave memory are compiled for.
  config.explicitPrefetch = deviceType == deviceCorvan || deviceType == deviceBriskSG || deviceType == deviceBriskQC;
  config.sampleFormat = deviceType == deviceVarnLI || deviceType == deviceVarnQA ? 0 : 1;
  config.baseAddress = 0x80000000u;
  config.optimizerFlags = passes;
  AWGCompiler compiler(config);
  try {
    compiler.compileString(source);
    return "ok " + hex(compiler.elfImage("program.elf"));
  } catch (const std::exception& e) {
    return "error " + oneLine(compiler.getMessages() + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: cadl_batch_compile <device type> <pass flags>... < programs\n";
    return 2;
  }
  const auto deviceType = static_cast<std::uint32_t>(std::stoul(argv[1]));
  std::vector<std::uint32_t> flags;
  for (int i = 2; i < argc; ++i) flags.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < input.size()) {
    auto end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    const std::string source = input.substr(start, end - start);
    for (const auto f : flags) std::cout << compileOne(source, deviceType, f) << '\n';
    std::cout.flush();
    start = end + 1;
  }
  return 0;
}
