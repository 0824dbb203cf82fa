#include "qxAWG/qxAWGCompilerLib/core/device_names.hpp"

namespace qorvex::awg {

std::string deviceTypeName(std::int32_t deviceType) {
  switch (deviceType) {
    case 1: return "VarnLI";
    case 2: return "Corvan";
    case 4: return "VarnQA";
    case 8: return "BriskQA";
    case 16: return "BriskSG";
    case 32: return "BriskQC (SG)";
    default: return {};
  }
}

std::string channelGroupingName(const AWGCompilerConfig& config) {
  if (config.deviceType != 2) return {};
  switch (config.coreCount) {
    case 1: return "4x2";
    case 2: return "2x4";
    case 4: return "1x8";
    default: return {};
  }
}

}  // namespace qorvex::awg
