#pragma once
// Device families: bit values, so that a set of families fits in one mask.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

enum class DeviceFamily : std::uint32_t {
  None = 0,
  Tolm = 1,
  Varn = 2,
  Pell = 4,
  Corvan = 8,
  Brisk = 16,
  Syncor = 32,
  DUZEDO = 64,
  BriskACC = 128,  // also the BriskPPC2 and BriskPPC4 units
  Dunel = 256,
  Unknown = 512,
};

// A set of families, one bit per family.
using DeviceFamilyMask = std::uint32_t;

constexpr DeviceFamilyMask toMask(DeviceFamily f) noexcept { return static_cast<DeviceFamilyMask>(f); }
constexpr DeviceFamilyMask operator|(DeviceFamily a, DeviceFamily b) noexcept { return toMask(a) | toMask(b); }
constexpr DeviceFamilyMask operator|(DeviceFamilyMask a, DeviceFamily b) noexcept { return a | toMask(b); }

// The family whose name begins the text (so a device type name gives its
// family); "" and "none" give None, "DEFAULT" gives Tolm, no match Unknown.
DeviceFamily toDeviceFamily(const std::string& text);
// "" for None, "unknown" for any code not in the table.
std::string deviceFamilyName(DeviceFamily family);
std::vector<std::string> deviceFamilyNames(std::vector<DeviceFamily> families);

}  // namespace qorvex
