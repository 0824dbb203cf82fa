// Compiles one Cadl source file into an ELF image through the compiler
// facade, for the Python checks of the images:
//   cadl_compile_cli <device type> <source file> <image file> [option...]
// options: compress, timing, rate=<samples per second>, wave=<file or directory>.
// Messages go to standard error; a failed compile exits with 1 and writes no image.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace qorvex::awg;
  if (argc < 4) {
    std::cerr << "usage: cadl_compile_cli <device type> <source file> <image file> [option...]\n";
    return 2;
  }
  AWGCompilerConfig config;
  config.deviceType = static_cast<std::uint32_t>(std::stoul(argv[1]));
  config.fifoPlayMode = config.deviceType == deviceCorvan;
  config.sampleFormat = config.deviceType == deviceVarnLI || config.deviceType == deviceVarnQA ? 0 : 1;
  config.baseAddress = 0x80000000u;
  std::vector<std::string> waves;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "compress")
      config.compressSources = true;
    else if (option == "timing")
      config.timingAnalysis = true;
    else if (option.rfind("rate=", 0) == 0)
      config.sampleRate = std::stod(option.substr(5));
    else if (option.rfind("wave=", 0) == 0)
      waves.push_back(option.substr(5));
    else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  try {
    AWGCompiler compiler(config);
    if (!waves.empty()) compiler.loadWaveformFiles(waves);
    try {
      compiler.compileFile(argv[2]);
    } catch (const std::exception& e) {
      std::cerr << compiler.getMessages() << e.what() << "\n";
      return 1;
    }
    std::cerr << compiler.getMessages();
    compiler.writeElfFile(argv[3]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
