#pragma once
// Device lists of the sweeper: which devices a list or a path names, their
// families, which sweeper implementation serves them, and the refusals.
#include <set>
#include <string>
#include <vector>

#include "device/types/device_family.hpp"
#include "device/types/device_type.hpp"

namespace qorvex {

class ClientSession;

// Ascending by family code.
using DeviceFamilySet = std::set<DeviceFamily>;

// The entries of a comma-separated list as written; throws QXAPIException
// when empty or when an entry holds no "dev<digits>".
std::vector<std::string> splitDevices(const std::string& text);
// The distinct devices a node path or path expression refers to.
std::vector<std::string> devicesFromPath(const std::string& path, ClientSession& session);
std::vector<DeviceType> queryDeviceTypes(const std::vector<std::string>& ids, ClientSession& session);
DeviceFamilySet deviceFamilies(const std::vector<DeviceType>& types);
// "{Varn,Brisk}".
std::string familySetText(const DeviceFamilySet& families);

bool isGeneralSweeperFamily(DeviceFamily family) noexcept;
bool isBriskSweeperFamily(DeviceFamily family) noexcept;

// The refusal of a family set that no sweeper serves.
std::string unsupportedFamiliesText(const DeviceFamilySet& families);
[[noreturn]] void throwIllFormedPath(const std::string& path);
[[noreturn]] void throwUnsupportedFamiliesChange(const DeviceFamilySet& from, const DeviceFamilySet& to);
[[noreturn]] void throwEmptySweeper();

}  // namespace qorvex
