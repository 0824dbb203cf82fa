#pragma once
// Device type and options as the data server reports them.
#include <string>
#include <variant>
#include <vector>

#include "device/types/device_type.hpp"

namespace qorvex {

class ClientSession;

// Reads features/devtype and features/options of the device; logs what it
// does not recognise. The default type for an empty id.
DeviceType queryDeviceTypeAndOptions(ClientSession& session, const std::string& deviceId);
// The same from the two texts as read.
DeviceType deviceTypeFromTexts(const std::string& deviceId, const std::string& typeName,
                               const std::string& optionText);

// deviceTypeFromTexts in two steps, so that devices of the same texts share
// the parse while each is still reported.
struct ParsedDeviceType {
  DeviceType type;
  std::vector<std::string> unknownOptions;  // sorted
};
ParsedDeviceType parseDeviceTypeTexts(const std::string& typeName, const std::string& optionText);
// Logs what of the device's type and options this library does not know.
void reportDeviceType(const std::string& deviceId, const std::string& typeName, const ParsedDeviceType& parsed);

// A device's type, read at first need through the session's cache.
struct DeviceTypeHolder {
  ClientSession* session;
  std::variant<std::string, DeviceType> value;
};

// Reads the type when the holder still holds the id; a failed read leaves
// the id, so that the next call tries again.
const DeviceType& ensureDeviceTypeAndOptions(DeviceTypeHolder& holder);

}  // namespace qorvex
