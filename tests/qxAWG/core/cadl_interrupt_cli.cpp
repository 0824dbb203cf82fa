// Ctrl-C during one compile, the way the library's callers stop one: a
// SIGINT handler sets a flag that the compile's cancel callback reads.
//   cadl_interrupt_cli <device type> <source file> [wave=<file or directory>] [at=image]
// Compiles a short program, says "waiting" on standard output (with
// at=image: once the source is compiled, as its image is being made),
// compiles the source (SIGINT expected meanwhile), compiles the short program again and
// prints one JSON line: how the long compile ended, the milliseconds from
// the signal to the compile's return, and whether the two short images are
// the same.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<bool> stop{false};
std::atomic<Clock::rep> signalledAt{0};

extern "C" void onInterrupt(int) {
  signalledAt.store(Clock::now().time_since_epoch().count());
  stop.store(true);
}

class StopFlag final : public qorvex::awg::CancelCallback {
public:
  bool isCancelled() override { return stop.load(); }
};

qorvex::awg::AWGCompilerConfig configFor(std::uint32_t deviceType) {
  qorvex::awg::AWGCompilerConfig config;
  config.deviceType = deviceType;
  config.fifoPlayMode = deviceType == qorvex::awg::deviceCorvan;
  config.sampleFormat = deviceType == qorvex::awg::deviceVarnLI || deviceType == qorvex::awg::deviceVarnQA ? 0 : 1;
  config.baseAddress = 0x80000000u;
  return config;
}

// A fresh compiler each time, as every caller makes one per compile.
std::string compile(std::uint32_t deviceType, const std::string& source, const std::vector<std::string>& waves,
                    const std::shared_ptr<StopFlag>& cancel, const std::function<void()>& compiled = {}) {
  qorvex::awg::AWGCompiler compiler(configFor(deviceType));
  compiler.setCancelCallback(cancel);
  if (!waves.empty()) compiler.loadWaveformFiles(waves);
  compiler.compileString(source);
  // A stopped compile has no image to write (writing one holds the source).
  if (stop.load()) return {};
  if (compiled) compiled();
  std::ostringstream image;
  compiler.writeElf(image, "image.elf");
  return image.str() + compiler.getMessages();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: cadl_interrupt_cli <device type> <source file> [wave=<path>]\n";
    return 2;
  }
  const auto deviceType = static_cast<std::uint32_t>(std::stoul(argv[1]));
  std::ifstream in(argv[2]);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> waves;
  bool atImage = false;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]).rfind("wave=", 0) == 0) waves.push_back(std::string(argv[i]).substr(5));
    if (std::string(argv[i]) == "at=image") atImage = true;
  }
  const std::string shortProgram = "const n = 4;\nplayWave(ones(16 * n));\n";
  const auto cancel = std::make_shared<StopFlag>();
  try {
    const std::string before = compile(deviceType, shortProgram, waves, cancel);
    std::signal(SIGINT, onInterrupt);
    const auto sayWaiting = [] { std::cout << "waiting" << std::endl; };
    if (!atImage) sayWaiting();
    std::string outcome = "returned";
    try {
      compile(deviceType, text.str(), waves, cancel, atImage ? std::function<void()>(sayWaiting) : nullptr);
    } catch (const std::exception& e) {
      outcome = std::string("failed: ") + e.what();
      for (auto& c : outcome)
        if (c == '"' || c == '\\' || c == '\n') c = ' ';
    }
    const auto ended = Clock::now().time_since_epoch().count();
    if (stop.load()) outcome = "interrupted";
    const auto afterSignal = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 Clock::duration(ended - signalledAt.load())).count();
    stop.store(false);
    const bool same = compile(deviceType, shortProgram, waves, cancel) == before;
    std::cout << "{\"outcome\": \"" << outcome << "\", \"ms_after_signal\": " << (signalledAt.load() ? afterSignal : -1)
              << ", \"same_after\": " << (same ? "true" : "false") << "}" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
