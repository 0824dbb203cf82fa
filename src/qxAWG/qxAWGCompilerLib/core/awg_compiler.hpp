#pragma once
// The sequencer compiler's public face: one object compiles one program for
// one core of one instrument and writes its ELF image. Calling order:
// construct; optionally setCancelCallback and loadWaveformFiles;
// compileFile or compileString; getMessages (also after a failure);
// writeElfFile, writeElf or elfImage. Every failure is a QXAWGCompilerException.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex::awg {

class AWGCompilerImpl;

class AWGCompiler {
public:
  // The compiler keeps a copy of the config.
  explicit AWGCompiler(const AWGCompilerConfig& config);
  ~AWGCompiler();
  AWGCompiler(const AWGCompiler&) = delete;
  AWGCompiler& operator=(const AWGCompiler&) = delete;

  void loadWaveformFiles(const std::vector<std::string>& inputs);
  void compileFile(const std::string& path);
  void compileString(const std::string& source);
  std::string getMessages() const;
  void setCancelCallback(CancelCallbackRef callback);
  void writeElfFile(const std::string& path);
  void writeElf(std::ostream& out, const std::string& fileName);
  // The image writeElf writes, as one string.
  std::string elfImage(const std::string& fileName);

private:
  std::unique_ptr<AWGCompilerImpl> impl_;
};

}  // namespace qorvex::awg
