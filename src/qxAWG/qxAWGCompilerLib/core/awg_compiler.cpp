#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"

#include "qxAWG/qxAWGCompilerLib/core/assembly_listing.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_input_limits.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_thread.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/device_names.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/user_file.hpp"
#include "utils/text/utf8_text.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qorvex::awg {

AWGCompiler::AWGCompiler(const AWGCompilerConfig& config) : impl_(std::make_unique<AWGCompilerImpl>(config)) {}
AWGCompiler::~AWGCompiler() = default;
void AWGCompiler::loadWaveformFiles(const std::vector<std::string>& inputs) { impl_->loadWaveformFiles(inputs); }
void AWGCompiler::compileFile(const std::string& path) { impl_->compileFile(path); }
void AWGCompiler::compileString(const std::string& source) { impl_->compileString(source); }
std::string AWGCompiler::getMessages() const { return impl_->getMessages(); }
void AWGCompiler::setCancelCallback(CancelCallbackRef callback) { impl_->setCancelCallback(std::move(callback)); }
void AWGCompiler::writeElfFile(const std::string& path) { impl_->writeElfFile(path); }
void AWGCompiler::writeElf(std::ostream& out, const std::string& fileName) { impl_->writeElf(out, fileName); }
std::string AWGCompiler::elfImage(const std::string& fileName) { return impl_->elfImage(fileName); }

AWGCompilerImpl::AWGCompilerImpl(const AWGCompilerConfig& config)
    : config_(config),
      deviceConstants_(getDeviceConstants(config_.deviceType)),
      wavetable_(std::make_shared<Wavetable>(deviceConstants_, config_.baseAddress, config_.cacheSizeLimit,
                                             config_.cacheDirectory)),
      compiler_(config_, deviceConstants_, wavetable_),
      assembler_(deviceConstants_) {}

AWGCompilerImpl::~AWGCompilerImpl() = default;

void AWGCompilerImpl::setCancelCallback(CancelCallbackRef callback) {
  cancelCallback_ = callback;
  compiler_.setCancelCallback(callback);
  wavetable_->setCancelCallback(std::move(callback));
}

void AWGCompilerImpl::compileFile(const std::string& path) {
  // Opened without blocking and checked on the descriptor: a directory, a
  // FIFO or a device is no program, and no read passes the source bound.
  const UserFileRead read = readUserFile(path, maxSourceBytes);
  if (read.error == ENOENT) QX_THROW(QXAWGCompilerException(formatMessageArgs(110, path)));
  if (read.tooLarge) checkSourceSize("source file '" + path + "'", read.size);
  if (!read) QX_THROW(QXAWGCompilerException(formatMessageArgs(111, path) + " (" + read.reason() + ")"));
  std::string text = read.content;
  sourceFileName_ = path;
  compileString(text);
}

void AWGCompilerImpl::compileString(const std::string& source) {
  compiled_ = false;
  const auto deviceName = deviceTypeName(static_cast<std::int32_t>(config_.deviceType));
  if (!config_.fifoPlayMode && deviceConstants_.fifoPlayMode)
    QX_THROW(QXAWGCompilerException(formatMessageArgs(213, deviceName)));
  if (config_.fifoPlayMode && !deviceConstants_.fifoPlayMode)
    QX_THROW(QXAWGCompilerException(formatMessageArgs(212, deviceName)));
  checkSourceSize("source", source.size());
  sourceText_ = source;
  messages_.clear();
  assemblyListing_.clear();

  std::vector<Assembler> records;
  try {
    runOnCompileThread([&] { records = compiler_.compile(source); });
  } catch (const CompilerException& e) {
    const auto messages = compiler_.getMessages();
    messages_.insert(messages_.end(), messages.begin(), messages.end());
    for (const auto& text : waveInputWarnings_) messages_.push_back({CompilerMessage::warning, 0, text});
    QX_THROW(QXAWGCompilerException(e.what()));
  }

  const auto messages = compiler_.getMessages();
  messages_.insert(messages_.end(), messages.begin(), messages.end());
  // A stopped compile has no program: nothing to assemble, and no image may
  // be written of it.
  if (compiler_.stopped()) return;

  assemblyListing_ = awg::assemblyListing(records);

  assembler_.assembleAsmList(std::move(records));
  const auto& words = assembler_.machineWords();
  if (config_.dumpFlags & dumpMachineCodeFlag) {
    std::cout << "Generated machine code:\n" << std::string(47, '-') << "\n";
    assembler_.printListing(0);
  }
  if (words.size() > deviceConstants_.maxInstructions) {
    messages_.push_back({CompilerMessage::error, 0,
                         formatMessageArgs(12, words.size(), deviceConstants_.maxInstructions)});
    QX_THROW(QXAWGCompilerException("Compiler error while generating assembly"));
  }
  std::uint64_t usedWaveforms = 0;
  for (const auto& waveform : wavetable_->waveforms())
    if (waveform->used && waveform->length() != 0) ++usedWaveforms;
  if (usedWaveforms > deviceConstants_.maxWaveforms) {
    messages_.push_back({CompilerMessage::error, 0,
                         formatMessageArgs(235, usedWaveforms, deviceConstants_.maxWaveforms)});
    QX_THROW(QXAWGCompilerException("Compiler error while generating assembly"));
  }
  compiled_ = true;
}

std::string AWGCompilerImpl::getMessages() const {
  std::string out;
  for (const auto& message : messages_) {
    out += formatCompilerMessage(message);
    out += "\n";
  }
  // Messages quote the source, which need not be UTF-8; their readers
  // (Python's str among them) take nothing else.
  return toValidUtf8(out + assembler_.errorText());
}

}  // namespace qorvex::awg
