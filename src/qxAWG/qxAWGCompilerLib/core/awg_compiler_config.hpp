#pragma once
// The configuration of one compile run. The caller keeps it alive while the
// compiler exists: the driver, the compiler and the built-ins hold references.
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace qorvex::awg {

// 1 selects the 16-bit format with marker bits; others the Vornik format.
using SampleFormat = std::uint32_t;

struct AWGCompilerConfig {
  std::uint32_t deviceType = 0;  // a DeviceTypeCode
  SampleFormat sampleFormat = 0;
  double sampleRate = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t baseAddress = 0;
  std::uint16_t channelsPerCore = 2;
  std::uint16_t auxChannelsPerCore = 4;
  bool explicitPrefetch = false;
  bool fifoPlayMode = false;
  std::uint64_t coreCount = 1;
  std::uint64_t awgIndex = 0;
  std::uint64_t coreIndex = 0;
  std::vector<std::string> deviceOptions;
  std::uint64_t optimizerFlags = 255;
  // 1 asm list, 2 syntax tree, 4 prefetch tree, 8 symbol tables, 16 timing graph, 32 machine code
  std::uint64_t dumpFlags = 0;
  std::uint64_t unrollLimit = 131072;
  bool sourceLineComments = false;
  bool timingAnalysis = false;
  bool compressSources = false;
  std::uint64_t cacheSizeLimit = 0;
  std::filesystem::path cacheDirectory;
};

enum DumpFlag : std::uint64_t {
  dumpAsmListFlag = 1,
  dumpSyntaxTreeFlag = 2,
  dumpPrefetchTreeFlag = 4,
  dumpSymbolTablesFlag = 8,
  dumpTimingGraphFlag = 16,
  dumpMachineCodeFlag = 32,
};

}  // namespace qorvex::awg
