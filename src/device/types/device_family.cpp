#include "device/types/device_family.hpp"

#include <map>
#include <string_view>

namespace qorvex {

DeviceFamily toDeviceFamily(const std::string& text) {
  if (text.empty() || text == "none") return DeviceFamily::None;
  if (text == "DEFAULT") return DeviceFamily::Tolm;
  if (text == "BriskACC" || text == "BriskPPC2" || text == "BriskPPC4") return DeviceFamily::BriskACC;

  // No name here is a prefix of another, so the greatest name not greater
  // than the text is the only one that can begin it.
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& byPrefix = *new std::map<std::string, DeviceFamily, std::less<>>{
      {"Tolm", DeviceFamily::Tolm},     {"Varn", DeviceFamily::Varn},       {"Pell", DeviceFamily::Pell},
      {"Corvan", DeviceFamily::Corvan}, {"Brisk", DeviceFamily::Brisk},     {"Syncor", DeviceFamily::Syncor},
      {"DUZEDO", DeviceFamily::DUZEDO}, {"Dunel", DeviceFamily::Dunel},
  };
  auto it = byPrefix.upper_bound(text);
  if (it != byPrefix.begin()) {
    --it;
    if (std::string_view(text).starts_with(it->first)) return it->second;
  }
  return DeviceFamily::Unknown;
}

std::string deviceFamilyName(DeviceFamily family) {
  switch (family) {
    case DeviceFamily::None: return "";
    case DeviceFamily::Tolm: return "Tolm";
    case DeviceFamily::Varn: return "Varn";
    case DeviceFamily::Pell: return "Pell";
    case DeviceFamily::Corvan: return "Corvan";
    case DeviceFamily::Brisk: return "Brisk";
    case DeviceFamily::Syncor: return "Syncor";
    case DeviceFamily::DUZEDO: return "DUZEDO";
    case DeviceFamily::BriskACC: return "BriskACC";
    case DeviceFamily::Dunel: return "Dunel";
    case DeviceFamily::Unknown: break;
  }
  return "unknown";
}

std::vector<std::string> deviceFamilyNames(std::vector<DeviceFamily> families) {
  std::vector<std::string> names;
  names.reserve(families.size());
  for (DeviceFamily f : families) names.push_back(deviceFamilyName(f));
  return names;
}

}  // namespace qorvex
