#pragma once
// Device types (models) as the data server reports them in features/devtype.
#include <cstdint>
#include <string>

namespace qorvex {

enum class DeviceTypeCode : std::uint32_t {
  None = 0,
  Tolm = 1,
  TolmLI = 2,
  TolmIS = 3,
  Varn = 4,
  VarnLI = 5,
  VarnAWG = 6,
  VarnQA = 7,
  VarnIA = 8,
  Pell = 9,
  PellLI = 10,
  PellIA = 11,
  Corvan = 12,
  Corvan4 = 13,
  Corvan8 = 14,
  Brisk = 15,
  BriskQA2 = 16,
  BriskQA4 = 17,
  BriskSG4 = 18,
  BriskSG8 = 19,
  BriskQC = 20,
  BriskLI = 21,
  Syncor = 22,
  BriskACC = 23,
  BriskPPC2 = 24,
  BriskPPC4 = 25,
  Dunel = 26,
  DunelLI = 27,
  DUZEDO = 28,
  Unknown = 29,
};

// Exact, case-sensitive: "" and "none" give None, any other unlisted text Unknown.
DeviceTypeCode toDeviceTypeCode(const std::string& text);
// "" for None, "unknown" for Unknown and any code outside the table.
std::string deviceTypeName(DeviceTypeCode type);

}  // namespace qorvex
