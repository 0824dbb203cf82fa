#pragma once
// The compile driver behind AWGCompiler: gathers what one run needs, loads
// waveform files, runs the Compiler, keeps the messages and writes the image.
#include "qxAWG/qxAWGCompilerLib/backend/awg_assembler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_message.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex::awg {

class Wavetable;

class AWGCompilerImpl {
public:
  // Keeps a copy of the config: the compiler parts hold references into it,
  // so a temporary config is fine.
  explicit AWGCompilerImpl(const AWGCompilerConfig& config);
  ~AWGCompilerImpl();
  AWGCompilerImpl(const AWGCompilerImpl&) = delete;
  AWGCompilerImpl& operator=(const AWGCompilerImpl&) = delete;

  void loadWaveformFiles(const std::vector<std::string>& inputs);
  void compileFile(const std::string& path);
  void compileString(const std::string& source);
  std::string getMessages() const;
  void setCancelCallback(CancelCallbackRef callback);
  void writeElfFile(const std::string& path);
  void writeElf(std::ostream& out, const std::string& fileName);
  std::string elfImage(const std::string& fileName);

  // For tests and tools: the compiler of this run and its final list.
  const Compiler& compiler() const { return compiler_; }
  const std::shared_ptr<Wavetable>& wavetable() const { return wavetable_; }
  const std::string& assemblyListing() const { return assemblyListing_; }

private:
  // The image's bytes; throws QXAWGCompilerException.
  std::vector<std::uint8_t> buildImage(const std::string& fileName) const;

  const AWGCompilerConfig config_;
  DeviceConstants deviceConstants_;
  std::shared_ptr<Wavetable> wavetable_;
  Compiler compiler_;
  std::string sourceFileName_;
  std::string sourceText_;
  std::string assemblyListing_;
  std::vector<CompilerMessage> messages_;
  AWGAssembler assembler_;
  std::vector<std::string> waveInputs_;
  // Wave inputs that were missing or unreadable: said when a compile fails,
  // which is when a waveform file may have been needed. (A default wave
  // folder is missing until a user stores a wave; callers that named the
  // inputs say it of a compile that succeeds too.)
  std::vector<std::string> waveInputWarnings_;
  CancelCallbackRef cancelCallback_;
  // Set by a compile that ended normally; writing needs it.
  bool compiled_ = false;
};

}  // namespace qorvex::awg
