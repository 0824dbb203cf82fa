#pragma once
// The ELF image of a compiled program: waveform segments, the machine words
// and the metadata sections, in the one order instruments and readers expect.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qorvex::awg {

struct ProgramImageInput {
  std::uint32_t deviceType = 0;
  std::uint64_t loadAddress = 0;
  bool compressSources = false;
  double sampleRate = std::numeric_limits<double>::quiet_NaN();
  bool usesDeviceSampleRate = false;

  std::vector<ElfWaveform> waveforms;  // in registry order
  std::uint64_t waveMemoryStart = 0;   // absolute images: where waveform data begins

  std::vector<std::uint32_t> machineWords;
  const AsmList* finalList = nullptr;  // for the line table
  std::string elfFileName;
  std::string sourceFileName;
  std::vector<std::string> waveFileNames;
  std::string source;
  std::string listing;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodeWrites;  // (address, width in words)
  std::uint32_t waveSelectSummary = 0;
  bool anyAuxOutput = false;
  std::string timing;
  std::string waveformIndex;
  std::int32_t externalTriggerMode = 0;  // 1 DIO, 2 Varsel
  std::set<std::string> requiredOptions;
};

// The library version as the image records it: major, minor, revision.
std::uint32_t packedBuildVersion();

// The file's bytes. Failures are QXAWGCompilerException with the compile
// message: 42 without machine words, 30 when compression fails, 144 when
// the layout does not fit ELF32. CompileCancelledException when `poll` (when
// given) is asked to stop while the bytes are laid out.
std::vector<std::uint8_t> writeProgramImage(const ProgramImageInput& input, CancelPoll* poll = nullptr);

// Parts of the image, for the callers that need them alone.
std::vector<std::uint8_t> lineTable(const AsmList& list);
std::string argumentsJson(const std::string& elfFileName, const std::string& sourceFileName,
                          const std::vector<std::string>& waveFileNames);
std::string versionJson(std::uint32_t deviceType, std::int32_t externalTriggerMode,
                        const std::set<std::string>& requiredOptions);
// One zlib stream at level 9; empty optional when the compressor fails.
std::optional<std::vector<std::uint8_t>> compressText(const std::string& text);

}  // namespace qorvex::awg
