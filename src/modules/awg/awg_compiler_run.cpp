#include "modules/awg/awg_compiler_run.hpp"

#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"

namespace qorvex {

namespace {

class CancelAdapter final : public awg::CancelCallback {
public:
  explicit CancelAdapter(AwgCancelCheck check) : check_(std::move(check)) {}
  bool isCancelled() override { return check_ && check_(); }

private:
  AwgCancelCheck check_;
};

awg::AWGCompilerConfig compilerConfig(const AwgCompileSettings& s) {
  awg::AWGCompilerConfig c;
  c.deviceType = s.kind;
  c.sampleFormat = static_cast<awg::SampleFormat>(s.sampleFormat);
  c.sampleRate = s.sampleRate;
  c.baseAddress = s.waveMemoryBase;
  // The fixed word 0x40002: two channels and four auxiliary channels per core.
  c.channelsPerCore = 2;
  c.auxChannelsPerCore = 4;
  c.explicitPrefetch = s.fifoPlayCapable;
  c.fifoPlayMode = s.fifoPlay;
  c.coreCount = s.numCores;
  c.awgIndex = s.awgIndex;
  c.coreIndex = s.coreNumber;
  c.deviceOptions = s.deviceOptions;
  c.optimizerFlags = 0xFF;
  c.dumpFlags = 0;
  c.unrollLimit = 0x20000;
  c.sourceLineComments = false;
  c.timingAnalysis = false;
  c.compressSources = false;
  c.cacheSizeLimit = s.cacheSizeLimit;
  c.cacheDirectory = s.cacheDirectory;
  return c;
}

// The compiler keeps references to its configuration and holds the cancel
// callback weakly: both live here as long as the compiler.
class CompilerRun final : public AwgCompilerRun {
public:
  CompilerRun(const AwgCompileSettings& settings, AwgCancelCheck cancel)
      : config_(compilerConfig(settings)), compiler_(config_) {
    if (cancel) {
      cancel_ = std::make_shared<CancelAdapter>(std::move(cancel));
      compiler_.setCancelCallback(cancel_);
    }
  }

  void setWaveformPaths(const std::vector<std::string>& paths) override { compiler_.loadWaveformFiles(paths); }
  void compileString(const std::string& source) override { compiler_.compileString(source); }
  void compileFile(const std::string& path) override { compiler_.compileFile(path); }
  void writeElfFile(const std::string& path) override { compiler_.writeElfFile(path); }
  void writeElf(std::ostream& stream, const std::string& fileName) override { compiler_.writeElf(stream, fileName); }
  std::string elfImage(const std::string& fileName) override { return compiler_.elfImage(fileName); }
  std::string getMessages() override { return compiler_.getMessages(); }

private:
  awg::AWGCompilerConfig config_;
  std::shared_ptr<CancelAdapter> cancel_;
  awg::AWGCompiler compiler_;
};

}  // namespace

std::unique_ptr<AwgCompilerRun> makeAwgCompilerRun(const AwgCompileSettings& settings, AwgCancelCheck cancel) {
  return std::make_unique<CompilerRun>(settings, std::move(cancel));
}

}  // namespace qorvex
