// AWGCompilerImpl::writeElf: the compiled program as one ELF image, with
// its waveforms and metadata sections.
#include "qxAWG/qxAWGCompilerLib/backend/program_image.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "utils/exception/qx_exception.hpp"

#include <fstream>

namespace qorvex::awg {
namespace {

ElfWaveform toElfWaveform(const Waveform& waveform, SampleFormat sampleFormat) {
  ElfWaveform out;
  out.name = waveform.name;
  out.address = waveform.address;
  out.alignment = waveform.alignment;
  out.waveIndex = waveform.index;
  out.used = waveform.used;
  out.length = waveform.length();
  out.placeholder = waveform.signal.isPlaceholder;
  const auto raw = makeRawWave(waveform.signal, sampleFormat);
  out.encodedSize = raw->size();
  if (!out.placeholder) out.encoded = raw->takeBytes();
  return out;
}

}  // namespace

void AWGCompilerImpl::writeElfFile(const std::string& path) {
  // Built first, so a failed compile leaves no file behind.
  const auto image = buildImage(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.flush();
  if (!out) QX_THROW(QXAWGCompilerException(formatMessageArgs(144, path)));
}

void AWGCompilerImpl::writeElf(std::ostream& out, const std::string& fileName) {
  const auto image = buildImage(fileName);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.flush();
  if (!out) QX_THROW(QXAWGCompilerException(formatMessageArgs(144, fileName)));
}

std::vector<std::uint8_t> AWGCompilerImpl::buildImage(const std::string& fileName) const {
  // No image of a program that did not compile: a failure must never pass
  // for an empty success.
  if (!compiled_) QX_THROW(QXAWGCompilerException("no compiled program to write: the last compile failed"));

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
        input.waveforms.push_back(toElfWaveform(*waveform, config_.sampleFormat));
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
  return writeProgramImage(input);
}

}  // namespace qorvex::awg
