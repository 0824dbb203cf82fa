#include "qxInterface/qxCore/session/device_info.hpp"

#include <algorithm>

#include "device/types/device_option.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

namespace qorvex {

DeviceType queryDeviceTypeAndOptions(ClientSession& session, const std::string& deviceId) {
  if (deviceId.empty()) return DeviceType();
  const std::string typeName = session.getString(NodePath("/" + deviceId + "/features/devtype"));
  const std::string optionText = session.getString(NodePath("/" + deviceId + "/features/options"));
  return deviceTypeFromTexts(deviceId, typeName, optionText);
}

ParsedDeviceType parseDeviceTypeTexts(const std::string& typeName, const std::string& optionText) {
  std::vector<std::string> lines = splitOptionLines(optionText);
  // An empty option text means no options, not one empty option.
  std::erase(lines, std::string());
  // Options this library does not know are reported, not fatal.
  std::vector<std::string> known;
  ParsedDeviceType parsed;
  for (const std::string& line : lines) {
    try {
      toDeviceOption(line);
      known.push_back(line);
    } catch (const std::exception&) {
      parsed.unknownOptions.push_back(line);
    }
  }
  std::sort(parsed.unknownOptions.begin(), parsed.unknownOptions.end());
  parsed.type = DeviceType(makeGenericDeviceType(typeName, known));
  return parsed;
}

void reportDeviceType(const std::string& deviceId, const std::string& typeName, const ParsedDeviceType& parsed) {
  const DeviceType& type = parsed.type;
  if (type.type() == DeviceTypeCode::None) {
    QX_LOG(debug) << "Unexpected empty device type received from the data server.";
  } else if (type.type() == DeviceTypeCode::Unknown) {
    QX_LOG(warning) << "The type of device " << deviceId << " ('" << typeName
                    << "') is unknown to Tessra. Consider upgrading to a newer Tessra version.";
  } else if (!parsed.unknownOptions.empty()) {
    std::string joined;
    for (const std::string& option : parsed.unknownOptions) joined += (joined.empty() ? "" : ", ") + option;
    QX_LOG(warning) << "Unrecognized option(s) for device " << deviceId << ": " << joined
                    << ". Consider upgrading to a newer Tessra version.";
  }
}

DeviceType deviceTypeFromTexts(const std::string& deviceId, const std::string& typeName,
                               const std::string& optionText) {
  ParsedDeviceType parsed = parseDeviceTypeTexts(typeName, optionText);
  reportDeviceType(deviceId, typeName, parsed);
  return std::move(parsed.type);
}

const DeviceType& ensureDeviceTypeAndOptions(DeviceTypeHolder& holder) {
  if (const auto* id = std::get_if<std::string>(&holder.value)) {
    DeviceType type = holder.session->deviceTypeAndOptions(*id);
    holder.value = std::move(type);
  }
  return std::get<DeviceType>(holder.value);
}

}  // namespace qorvex
