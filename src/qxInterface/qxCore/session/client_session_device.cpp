#include "qxInterface/qxCore/session/client_session.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/mem/read_mem_file.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/path/wildcard_paths.hpp"

namespace qorvex {

double ClientSession::readDouble(const std::string& path) {
  const NodePath node(path);
  logPath(command_code::getDouble, node);
  return connection_->getDoubleData(node);
}

double ClientSession::getTimeBase(const std::string& path) {
  static const boost::regex basePath("^(\\/(qx|dev[0-9]+|session)\\/).*", boost::regex::icase);
  boost::smatch match;
  if (!boost::regex_match(path, match, basePath)) {
    QX_THROW(QXAPIException("Could not extract base path from '" + path + "'."));
  }
  const std::string base = match[1];
  if (auto it = timeBaseCache_.find(base); it != timeBaseCache_.end()) return it->second;
  double timeBase = 0;
  if (base == "/session/" || base == "/qx/") {
    timeBase = 1.0 / readDouble("/qx/clockbase");
  } else {
    timeBase = readDouble(base + "system/properties/timebase");
  }
  timeBaseCache_.emplace(base, timeBase);
  return timeBase;
}

double ClientSession::getMaxDemodRate(const std::string& path) {
  const std::string device = deviceIdFromPath(path);
  if (auto it = demodRateCache_.find(device); it != demodRateCache_.end()) return it->second;
  const double rate = readDouble("/" + device + "/system/properties/maxdemodrate");
  demodRateCache_.emplace(device, rate);
  return rate;
}

DeviceTypeCode ClientSession::deviceType(const std::string& deviceId) {
  return queryDeviceTypeAndOptions(*this, deviceId).type();
}

std::string ClientSession::getDeviceFamilyFromPath(const std::string& path) {
  const std::string normalized = normalizedPathCopy(path);
  if (isWildcardPathExpression(normalized)) QX_THROW(QXException("Device ID must not contain wildcards."));
  const std::string level = firstPathLevel(normalized);
  if (!boost::algorithm::istarts_with(level, "DEV")) return {};
  return deviceFamilyName(queryDeviceTypeAndOptions(*this, level).family());
}

void ClientSession::programRt(const std::string& deviceId, const std::string& fileName) {
  std::vector<unsigned char> buffer(65535);
  int size = 0;
  const int result = writeBuffer(fileName.c_str(), buffer.data(), static_cast<unsigned>(buffer.size()), &size);
  if (result != 0) {
    std::string reason = "Unknown file error.";
    if (result == 0x8011) reason = "IO error.";
    if (result == 0x8010) reason = "Too long file.";
    if (result == 0x800E) reason = "Syntax error in file.";
    QX_THROW(QXException("Can't read mem file " + fileName + ". " + reason));
  }
  const NodePath path("/" + deviceId + "/cpus/0/program");
  logPath(command_code::getInt, path);
  const std::int64_t available = connection_->getIntegerData(path);
  if (available < size) {
    QX_THROW(QXException("Program is too large. Available RAM size " + std::to_string(available) + "bytes, needed " +
                         std::to_string(size) + "bytes."));
  }
  const std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + size);
  logRecord<GenericApiCommandInfo<std::string>>(command_code::setByte, path.str(),
                                                std::string(bytes.begin(), bytes.end()));
  setByteImpl(path, bytes, SetValueMode::normal);
}

}  // namespace qorvex
