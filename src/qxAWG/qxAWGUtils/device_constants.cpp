#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include "utils/exception/qx_exception.hpp"

#include <boost/assert/source_location.hpp>

namespace qorvex::awg {
namespace {

DeviceConstants vornik(std::uint32_t type) {
  DeviceConstants c;
  c.deviceType = type;
  c.fifoPlayMode = false;
  c.minBitstreamRevision = 38322;
  c.cacheSize = 0x20000;
  c.cacheGranularity = 32;
  c.pageSize = 4096;
  c.maxCachedPages = 4;
  c.fifoMaxPages = 2;
  c.prefetchPages = 16;
  c.waveformAlignment = 64;
  c.registerCount = 16;
  c.userRegLimit = 1024;
  c.cyclePeriodPs = 4444;
  c.maxNopWait = 6;
  c.minWaveformLength = 16;
  c.granularity = 8;
  c.minDigTriggerPlayLength = 0;
  c.minIndexedWaveformLength = 16;
  c.bitsPerSample = 16;
  c.counterCount = 0;
  c.maxInstructions = 1024;
  c.maxWaveforms = 16000;
  c.getUserRegWait = 0;
  c.sampleClock = 1.8e9;
  c.triggerBitShift = 0;
  c.oscPhaseResetWait = 0;
  c.waveformsByIndex = false;
  c.oscillatorCount = 0;
  c.noLoadPlays = false;
  return c;
}

// Values the Mosket types share; each type then sets what differs.
DeviceConstants mosket(std::uint32_t type) {
  DeviceConstants c = vornik(type);
  c.cacheSize = 0x100000;
  c.cacheGranularity = 64;
  c.cyclePeriodPs = 3333;
  c.minWaveformLength = 32;
  c.granularity = 16;
  c.minDigTriggerPlayLength = 128;
  c.minIndexedWaveformLength = 32;
  c.counterCount = 2;
  c.maxInstructions = 16384;
  c.getUserRegWait = 1165;
  c.triggerBitShift = 10;
  c.waveformsByIndex = true;
  return c;
}

DeviceConstants brisk(std::uint32_t type) {
  DeviceConstants c = mosket(type);
  c.minBitstreamRevision = 69072;
  c.cacheSize = 0x60000;
  c.maxCachedPages = 104;
  c.minIndexedWaveformLength = 16;
  c.maxInstructions = 32768;
  c.sampleClock = 2.0e9;
  c.triggerBitShift = 12;
  c.oscPhaseResetWait = 3;
  c.oscillatorCount = 8;
  c.noLoadPlays = true;
  return c;
}

}  // namespace

DeviceConstants getDeviceConstants(std::uint32_t deviceType) {
  switch (deviceType) {
    case deviceVarnLI:
    case deviceVarnQA:
      return vornik(deviceType);
    case deviceCorvan: {
      DeviceConstants c = mosket(deviceType);
      c.fifoPlayMode = true;
      c.minBitstreamRevision = 68841;
      c.sampleClock = 2.4e9;
      c.oscPhaseResetWait = 5;
      c.noLoadPlays = true;
      return c;
    }
    case deviceBriskQA: {
      DeviceConstants c = mosket(deviceType);
      c.minBitstreamRevision = 68491;
      c.sampleClock = 2.0e9;
      c.oscillatorCount = 1;
      return c;
    }
    case deviceBriskSG:
    case deviceBriskQC:
      return brisk(deviceType);
    default:
      break;
  }
  // The location callers and logs know this refusal by.
  static constexpr boost::source_location location("qxAWG/qxAWGUtils/src/main/cpp/Constants", 205, "getDeviceConstants");
  ::boost::throw_exception(QXAWGCompilerException("Instantiated compiler for unsupported device type"), location);
}

bool isMosketGeneration(std::uint32_t deviceType) {
  return deviceType == deviceCorvan || deviceType == deviceBriskQA || deviceType == deviceBriskSG ||
         deviceType == deviceBriskQC;
}

}  // namespace qorvex::awg
