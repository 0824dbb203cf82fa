#pragma once
// One run of the sequencer compiler as the AWG module and the compile entry
// use it: the configuration they fill, and the calls they make. The default
// maker runs the compiler itself; tests hand their own maker to the module
// and the entry to supply compile results without it.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace qorvex {

struct AwgCompileSettings {
  std::uint32_t kind = 0;
  std::int32_t sampleFormat = 0;
  double sampleRate = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t waveMemoryBase = 0;
  bool fifoPlayCapable = false;
  bool fifoPlay = false;
  std::uint64_t numCores = 1;
  std::uint64_t awgIndex = 0;
  std::uint64_t coreNumber = 0;
  std::vector<std::string> deviceOptions;
  std::uint64_t cacheSizeLimit = 0;  // 0: no waveform cache
  std::wstring cacheDirectory;
};

class AwgCompilerRun {
public:
  virtual ~AwgCompilerRun() = default;
  // Each may throw QXAWGCompilerException after recording its messages.
  virtual void setWaveformPaths(const std::vector<std::string>& paths) = 0;
  virtual void compileString(const std::string& source) = 0;
  virtual void compileFile(const std::string& path) = 0;
  virtual void writeElfFile(const std::string& path) = 0;
  virtual void writeElf(std::ostream& stream, const std::string& fileName) = 0;
  // What writeElf writes, as one string. The compiler's own run makes it
  // without a stream, whose growth would copy the whole image unpolled.
  virtual std::string elfImage(const std::string& fileName) {
    std::ostringstream stream;
    writeElf(stream, fileName);
    return std::move(stream).str();
  }
  // One message per line; empty when there were none.
  virtual std::string getMessages() = 0;
};

// `cancel` is asked while the compiler works; it throws to stop the run.
using AwgCancelCheck = std::function<bool()>;
using AwgCompilerMaker =
    std::function<std::unique_ptr<AwgCompilerRun>(const AwgCompileSettings& settings, AwgCancelCheck cancel)>;

// The sequencer compiler.
std::unique_ptr<AwgCompilerRun> makeAwgCompilerRun(const AwgCompileSettings& settings, AwgCancelCheck cancel);

}  // namespace qorvex
