#pragma once
// Module type numbers. Names map to numbers through moduleTypeFromName of
// the session layer; moduleTypeName below names a number as the front end
// that loaded the library knows it.
#include "api/common/module_types.hpp"

#include <cstdint>
#include <string>

namespace qorvex {

enum CoreModuleType : std::uint32_t {
  sweepModuleType = 0,
  zoomFFTModuleType = 1,
  recorderModuleType = 2,
  pllAdvisorModuleType = 3,
  pidAdvisorModuleType = 4,
  deviceSettingsModuleType = 5,
  precompensationAdvisorModuleType = 6,
  saveEngineModuleType = 7,
  awgModuleType = 8,
  impedanceModuleType = 9,
  multiDeviceSyncModuleType = 10,
  scopeModuleType = 11,
  dataAcquisitionModuleType = 12,
  quantumAnalyzerModuleType = 13,
};

inline constexpr std::uint32_t moduleTypeCount = 14;

// Type 2 is "record" for the Python front end (1) and "trigger" for any other.
// Throws QXException "Unknown module type requested (<number>)." beyond 13.
std::string moduleTypeName(std::uint32_t type, int frontEnd);

// Throws QXException "Unknown module type requested (<what>).".
[[noreturn]] void throwUnknownModule(const std::string& what);

}  // namespace qorvex
