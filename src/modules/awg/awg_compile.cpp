// The AWG module's compile action: the source file or string compiled once
// per AWG core of the current core set into one ELF file per core.
#include "modules/awg/action_cancel_check.hpp"
#include "modules/awg/awg_module.hpp"
#include "modules/awg/awg_user_folder.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_substitutions.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace qorvex {

namespace {

std::vector<std::string> splitWaveforms(const std::string& text) {
  std::vector<std::string> pieces;
  boost::split(pieces, text, boost::is_any_of(";"), boost::token_compress_on);
  std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
  return pieces;
}

}  // namespace

bool AwgModule::compile() {
  try {
    const bool fromFile = settings_.compilerStart;
    if (fromFile && settings_.sourceFile.empty()) QX_THROW(QXAPIException("Sequencer file to compile missing."));
    if (!fromFile && settings_.sourceString.empty()) QX_THROW(QXAPIException("Sequencer string to compile empty."));
    const boost::filesystem::path sourcePath = awgDirectory() / "src" / settings_.sourceFile;

    std::string elfName = settings_.elfFile;
    if (elfName.empty()) {
      elfName = fromFile ? sourcePath.stem().string() + ".elf" : "awg_default.elf";
      elfFileParam_->setString(elfName);
    }
    if (!refreshCores(true)) {
      compileStatus_ = 1;
      return false;
    }

    const auto waves = awgDirectory() / "waves";
    std::vector<std::string> wavePaths;
    for (const auto& piece : splitWaveforms(settings_.waveforms)) {
      checkWaveFileName(piece);
      wavePaths.push_back((waves / piece).string());
    }
    if (wavePaths.empty()) wavePaths.push_back(waves.string());

    const detail::AwgDevice& device = accessor_.handleNoValue();
    AwgCompileSettings config;
    config.kind = static_cast<std::uint32_t>(device.props().kind);
    config.sampleFormat = device.props().sampleFormat;
    config.waveMemoryBase = device.props().waveMemoryBase;
    config.fifoPlayCapable = device.props().fifoPlayCapable;
    config.fifoPlay = device.fifoPlay();
    config.numCores = settings_.numCores;
    config.cacheSizeLimit = 0x8000000;
    config.cacheDirectory = (waves / ".cache").wstring();
    auto cancelCheck = std::make_shared<ActionCancelCheck>(&interruptRequested_, "CompilerCancelCallback",
                                                           "Compiler interrupted.", true);
    const AwgCancelCheck cancel = [cancelCheck] { return cancelCheck->cancel(); };

    for (std::uint64_t i = 0; i < settings_.numCores; ++i) {
      auto& core = *settings_.cores[i];
      const std::uint64_t coreIndex = settings_.coreIndices[i];
      const std::string options =
          getSession().getString(NodePath(PathSubstitutions("device", core.device()).apply("/$device$/features/options")));
      config.deviceOptions.clear();
      boost::split(config.deviceOptions, options, boost::is_any_of("\n"));
      config.awgIndex = coreIndex / settings_.numCores;
      config.coreNumber = i;
      config.sampleRate = core.sampleRate();
      const auto elfPath =
          awgDirectory() / "elf" / (core.device() + "_" + std::to_string(coreIndex) + "_" + elfName);

      const std::unique_ptr<AwgCompilerRun> compiler = compilerMaker_(config, cancel);
      try {
        compiler->setWaveformPaths(wavePaths);
      } catch (const QXAWGCompilerException&) {
        appendStatus(compiler->getMessages());
        compileStatus_ = 1;
        return false;
      }
      try {
        setCompileStatus(-1);
        elfStatusParam_->setInt(-1);
        const std::string coreText =
            " for core " + std::to_string(i + 1) + " of " + std::to_string(settings_.numCores);
        std::string message;
        if (fromFile) message = "Compiling file " + sourcePath.string() + (settings_.numCores >= 2 ? coreText : "");
        else message = settings_.numCores < 2 ? "Compiling source string" : "Compiling source string" + coreText;
        appendStatus(message);
        QX_LOG(info) << message;
        if (fromFile) compiler->compileFile(sourcePath.string());
        else compiler->compileString(settings_.sourceString);
        compiler->writeElfFile(elfPath.string());
        const std::string messages = compiler->getMessages();
        const std::int32_t status = messages.empty() ? 0 : 2;
        appendStatus(messages.empty() ? "Compilation successful" : messages);
        compileStatus_ = status;
        QX_LOG(info) << "Sequence successfully compiled and written to " << elfPath.string();
      } catch (const QXAWGCompilerException& e) {
        const std::string messages = compiler->getMessages();
        appendStatus(messages.empty() ? std::string(e.what()) : messages);
        appendStatus("Compilation failed");
        compileStatus_ = 1;
        return false;
      }
    }
    return true;
  } catch (const QXException& e) {
    const std::string text = describeException(e);
    QX_LOG(error) << "AWG module: compiler failed: " << text;
    appendStatus(text);
    appendStatus("Compilation failed");
    setCompileStatus(1);
  } catch (const std::exception& e) {
    QX_LOG(warning) << "AWG module: compiler failed: " << e.what();
    appendStatus(std::string("General error: ") + e.what());
    appendStatus("Compilation failed");
    setCompileStatus(1);
  }
  return false;
}

}  // namespace qorvex
