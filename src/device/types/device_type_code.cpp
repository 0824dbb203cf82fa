#include "device/types/device_type_code.hpp"

#include <array>
#include <unordered_map>

namespace qorvex {
namespace {

// Names of the codes 1 to 28, by code.
constexpr std::array<const char*, 29> kTypeNames = {
    "",        "Tolm",     "TolmLI",   "TolmIS",   "Varn",     "VarnLI",   "VarnAWG",   "VarnQA",
    "VarnIA",  "Pell",     "PellLI",   "PellIA",   "Corvan",   "Corvan4",  "Corvan8",   "Brisk",
    "BriskQA2", "BriskQA4", "BriskSG4", "BriskSG8", "BriskQC",  "BriskLI",  "Syncor",    "BriskACC",
    "BriskPPC2", "BriskPPC4", "Dunel",  "DunelLI",  "DUZEDO",
};

}  // namespace

DeviceTypeCode toDeviceTypeCode(const std::string& text) {
  if (text.empty()) return DeviceTypeCode::None;
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& byName = *new std::unordered_map<std::string, DeviceTypeCode>([] {
    std::unordered_map<std::string, DeviceTypeCode> m;
    m.emplace("none", DeviceTypeCode::None);
    for (std::uint32_t code = 1; code < kTypeNames.size(); ++code)
      m.emplace(kTypeNames[code], static_cast<DeviceTypeCode>(code));
    m.emplace("unknown", DeviceTypeCode::Unknown);
    return m;
  }());
  auto it = byName.find(text);
  return it == byName.end() ? DeviceTypeCode::Unknown : it->second;
}

std::string deviceTypeName(DeviceTypeCode type) {
  auto code = static_cast<std::uint32_t>(type);
  return code < kTypeNames.size() ? kTypeNames[code] : "unknown";
}

}  // namespace qorvex
