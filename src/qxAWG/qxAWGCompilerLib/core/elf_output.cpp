// AWGCompilerImpl::writeElf: the compiled program as one ELF image, with
// its waveforms and metadata sections.
#include "qxAWG/qxAWGCompilerLib/backend/program_image.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_poll.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qorvex::awg {
namespace {

ElfWaveform toElfWaveform(const Waveform& waveform, SampleFormat sampleFormat, CancelPoll& poll) {
  ElfWaveform out;
  out.name = waveform.name;
  out.address = waveform.address;
  out.alignment = waveform.alignment;
  out.waveIndex = waveform.index;
  out.used = waveform.used;
  out.length = waveform.length();
  out.placeholder = waveform.signal.isPlaceholder;
  const auto raw = makeRawWave(waveform.signal, sampleFormat, &poll);
  out.encodedSize = raw->size();
  if (!out.placeholder) out.encoded = raw->takeBytes();
  return out;
}

[[noreturn]] void interrupted() { QX_THROW(QXInterruptException("Compilation interrupted.")); }

// The image in pieces, with a look at the poll before each: a stop leaves
// the stream with a part of the image, which the caller drops.
void writeInPieces(std::ostream& out, const std::vector<std::uint8_t>& image, CancelPoll& poll) {
  constexpr std::size_t piece = std::size_t{1} << 22;
  for (std::size_t done = 0; done < image.size() && out; done += piece) {
    poll.check();
    const std::size_t n = std::min(piece, image.size() - done);
    out.write(reinterpret_cast<const char*>(image.data() + done), static_cast<std::streamsize>(n));
  }
  out.flush();
}

}  // namespace

void AWGCompilerImpl::writeElfFile(const std::string& path) {
  // Built first, so a failed or stopped compile leaves no file behind; a
  // stop or a failure while writing removes what was written.
  const auto image = buildImage(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) QX_THROW(QXAWGCompilerException(formatMessageArgs(144, path)));
  const auto removeWritten = [&] {
    out.close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  };
  try {
    CancelPoll poll(cancelCallback_);
    writeInPieces(out, image, poll);
    out.close();
  } catch (const CompileCancelledException&) {
    removeWritten();
    interrupted();
  } catch (...) {
    // The owner's callback may stop the compile by throwing.
    removeWritten();
    throw;
  }
  if (!out) {
    removeWritten();
    QX_THROW(QXAWGCompilerException(formatMessageArgs(144, path)));
  }
}

void AWGCompilerImpl::writeElf(std::ostream& out, const std::string& fileName) {
  const auto image = buildImage(fileName);
  try {
    CancelPoll poll(cancelCallback_);
    writeInPieces(out, image, poll);
  } catch (const CompileCancelledException&) {
    interrupted();
  }
  if (!out) QX_THROW(QXAWGCompilerException(formatMessageArgs(144, fileName)));
}

std::string AWGCompilerImpl::elfImage(const std::string& fileName) {
  const auto image = buildImage(fileName);
  // Sized once (with room for padding to whole words) and copied in pieces
  // with a look at the poll before each: no copy of the whole image goes
  // without one.
  std::string out;
  try {
    CancelPoll poll(cancelCallback_);
    poll.check();
    out.reserve(image.size() + 3);
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (std::size_t done = 0; done < image.size(); done += piece) {
      const std::size_t n = std::min(piece, image.size() - done);
      out.append(reinterpret_cast<const char*>(image.data() + done), n);
      poll.charge(n);
    }
  } catch (const CompileCancelledException&) {
    interrupted();
  }
  return out;
}

std::vector<std::uint8_t> AWGCompilerImpl::buildImage(const std::string& fileName) const {
  // No image of a program that did not compile or was stopped: a failure
  // must never pass for an empty success.
  if (compiler_.stopped()) interrupted();
  if (!compiled_) QX_THROW(QXAWGCompilerException("no compiled program to write: the last compile failed"));
  // Asked as the image is made (the waves encoded, the bytes laid out): a
  // long image ends within milliseconds of a stop, and no part of it is kept.
  CancelPoll poll(cancelCallback_);
  try {
    poll.check();
    ProgramImageInput input;
    input.deviceType = config_.deviceType;
    input.loadAddress = config_.baseAddress;
    input.compressSources = config_.compressSources;
    // Negative zero is written as zero.
    input.sampleRate = config_.sampleRate == 0.0 ? 0.0 : config_.sampleRate;
    input.usesDeviceSampleRate = compiler_.sampleRateRequired();
    const auto order = deviceConstants_.waveformsByIndex ? Wavetable::orderIndex : Wavetable::orderAddress;
    wavetable_->forEachWaveform(
        [&](const std::shared_ptr<Waveform>& waveform) {
          input.waveforms.push_back(toElfWaveform(*waveform, config_.sampleFormat, poll));
        },
        order);
    input.waveMemoryStart = wavetable_->placementStart();
    input.machineWords = assembler_.machineWords();
    input.finalList = &compiler_.finalAsmList();
    input.elfFileName = fileName;
    input.sourceFileName = sourceFileName_;
    input.waveFileNames = waveInputs_;
    input.source = sourceText_;
    input.listing = assemblyListing_;
    input.nodeWrites = compiler_.nodeRecords();
    const auto [mask, flag] = compiler_.channelInfo();
    input.waveSelectSummary = mask;
    input.anyAuxOutput = flag;
    input.timing = config_.timingAnalysis ? compiler_.timingGraphJson() : std::string();
    input.waveformIndex = wavetable_->getJsonIndex(config_.sampleFormat);
    input.externalTriggerMode = compiler_.externalTriggerMode();
    input.requiredOptions = compiler_.requiredOptions();
    return writeProgramImage(input, &poll);
  } catch (const CompileCancelledException&) {
    interrupted();
  }
}

}  // namespace qorvex::awg
