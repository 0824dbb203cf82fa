#pragma once
// Feature options installed on an instrument (its features/options node).
#include "device/types/device_family.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace qorvex {

enum class DeviceOption : std::uint32_t {
  MF = 0,  // printed "MFK" for Tolm
  MD = 1,
  FF = 2,
  PLL = 3,
  PID = 4,
  MOD = 5,
  RT = 6,  // printed "RTK" for Tolm
  UHS = 7,
  AWG = 8,
  DIG = 9,
  O10G = 10,
  QE = 11,
  F5M = 12,
  RUB = 13,
  BOX = 14,
  IA = 15,
  WEB = 16,
  CNT = 17,
  NOUI = 18,
  ME = 19,
  PC = 20,
  QA = 21,
  SKW = 22,
  O16W = 23,
  QC2CH = 24,
  QC4CH = 25,
  QC6CH = 26,
};

struct DeviceOptions {
  std::unordered_set<DeviceOption> set;
  // One entry per distinct printed name, in byte order of the name.
  std::map<std::string, DeviceOption> names;
  DeviceFamily family = DeviceFamily::None;
};

// Exact, case-sensitive; throws QXException for an empty or unknown text.
DeviceOption toDeviceOption(const std::string& text);
// The printed name, which depends on the family for MF and RT; "" for unknown codes.
std::string deviceOptionName(DeviceOption option, DeviceFamily family);
// Trims the whole text and splits it at every line feed (pieces not trimmed).
std::vector<std::string> splitOptionLines(const std::string& text);
// Parses every line; a bad line makes the whole list fail.
DeviceOptions buildDeviceOptions(const std::vector<std::string>& lines, DeviceFamily family);
// The names in map order, printed for `family`, joined by the separator.
std::string deviceOptionsToString(const DeviceOptions& options, DeviceFamily family, const std::string& separator);

}  // namespace qorvex
