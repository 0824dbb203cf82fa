#pragma once
// What the sequencer compiler knows of one waveform-generator device type:
// memory and cache sizes, waveform length rules, limits and capabilities.
#include <cstdint>

namespace qorvex::awg {

// Device type codes; the built-ins also use them as bit masks.
enum DeviceTypeCode : std::uint32_t {
  deviceVarnLI = 1,
  deviceCorvan = 2,
  deviceVarnQA = 4,
  deviceBriskQA = 8,
  deviceBriskSG = 16,
  deviceBriskQC = 32,
};

struct DeviceConstants {
  std::uint32_t deviceType = 0;
  bool fifoPlayMode = false;
  std::uint32_t minBitstreamRevision = 0;
  std::uint32_t cacheSize = 0;                // bytes
  std::uint32_t cacheGranularity = 0;
  std::uint32_t pageSize = 0;                 // bytes
  std::uint32_t maxCachedPages = 0;
  std::uint32_t fifoMaxPages = 0;
  std::uint32_t prefetchPages = 0;
  std::uint32_t waveformAlignment = 0;        // bytes
  std::uint64_t registerCount = 0;
  std::uint64_t userRegLimit = 0;
  std::uint32_t cyclePeriodPs = 0;
  std::uint32_t maxNopWait = 0;               // cycles
  std::uint32_t minWaveformLength = 0;        // samples
  std::uint32_t granularity = 0;              // samples
  std::uint32_t minDigTriggerPlayLength = 0;  // samples, 0 = none
  std::uint32_t minIndexedWaveformLength = 0; // samples
  std::uint32_t bitsPerSample = 0;
  std::uint32_t counterCount = 0;
  std::uint64_t maxInstructions = 0;
  std::uint64_t maxWaveforms = 0;
  std::uint32_t getUserRegWait = 0;           // cycles
  double sampleClock = 0.0;                   // Hz
  std::uint32_t triggerBitShift = 0;
  std::uint32_t oscPhaseResetWait = 0;        // cycles
  bool waveformsByIndex = false;
  std::uint32_t oscillatorCount = 0;
  bool noLoadPlays = false;
};

// The record of one of the six device type codes (matched exactly, not as a
// mask); any other code throws QXAWGCompilerException.
DeviceConstants getDeviceConstants(std::uint32_t deviceType);

// True for the Mosket hardware generation (Corvan and the Brisk types).
bool isMosketGeneration(std::uint32_t deviceType);

}  // namespace qorvex::awg
