#include "discovery/device_address.hpp"

#include "device/types/device_serial.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <qorvex/result_codes.h>

#include <boost/regex.hpp>

#include <charconv>
#include <limits>

namespace qorvex {

namespace {

[[noreturn]] void refuse(const std::string& text) {
  QX_THROW(QXAPIException(text, QX_ERROR_DEVICE_NOT_FOUND));
}

template <typename T>
T readNumber(const std::string& digits, const char* what) {
  T value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size())
    refuse(std::string(what) + " " + digits + " is out of range (at most " +
           std::to_string(std::numeric_limits<T>::max()) + ").");
  return value;
}

const boost::regex& ipPattern() {
  static const boost::regex r(R"(^(?<ip>(?:[0-9]{1,3}\.){3}[0-9]{1,3})(?::(?<port>[0-9]+))?$)");
  return r;
}

const boost::regex& devicePattern() {
  static const boost::regex r(
      R"(^(?<prefix>(tolm-|varn-|pell-|corvan-|brisk-|syncor-|briskacc-|dunel-))?(?<dev>(dev))(?<serial>([0-9]+))(?<domain>(\.[^:]*))?(?::(?<port>([0-9]+)))?$)",
      boost::regex::perl | boost::regex::icase);
  return r;
}

const boost::regex& hostPattern() {
  static const boost::regex r(R"(^(?<host>([^:]+))(?::(?<port>([0-9]+)))?$)", boost::regex::perl | boost::regex::icase);
  return r;
}

DeviceFamily familyByPrefix(const std::string& prefix) {
  static const std::pair<const char*, DeviceFamily> table[] = {
      {"pell-", DeviceFamily::Pell},     {"corvan-", DeviceFamily::Corvan},     {"tolm-", DeviceFamily::Tolm},
      {"brisk-", DeviceFamily::Brisk},   {"syncor-", DeviceFamily::Syncor},     {"briskacc-", DeviceFamily::BriskACC},
      {"dunel-", DeviceFamily::Dunel},
  };
  const std::string lower = asciiLowerCopy(prefix);
  for (const auto& [text, family] : table)
    if (lower == text) return family;
  return DeviceFamily::Varn;
}

}  // namespace

DeviceFamily familyBySerial(std::uint32_t s) noexcept {
  if (isTolmSerial(s)) return DeviceFamily::Tolm;
  if (isVarnSerial(s)) return DeviceFamily::Varn;
  if (isPellSerial(s)) return DeviceFamily::Pell;
  if (isCorvanSerial(s)) return DeviceFamily::Corvan;
  if (isSyncorSerial(s)) return DeviceFamily::Syncor;
  if (isBriskSerial(s)) return DeviceFamily::Brisk;
  if (isBriskACCSerial(s)) return DeviceFamily::BriskACC;
  if (isDunelSerial(s)) return DeviceFamily::Dunel;
  return DeviceFamily::None;
}

DeviceAddress parseDeviceAddress(const std::string& text) {
  DeviceAddress a;
  boost::smatch m;
  if (boost::regex_match(text, m, ipPattern())) {
    if (!m["port"].matched) refuse("Plain IP should be provided with explicit port number.");
    a.flags = address_flags::host | address_flags::port;
    a.host = m["ip"].str();
    a.port = readNumber<std::uint16_t>(m["port"].str(), "Port");
    return a;
  }
  if (boost::regex_match(text, m, devicePattern())) {
    const bool prefixed = m["prefix"].matched;
    if (!m["dev"].matched || !m["serial"].matched) refuse("Illegal match for device serial string.");
    a.flags = address_flags::family | address_flags::serial;
    a.serial = readNumber<std::uint32_t>(m["serial"].str(), "Serial");
    if (prefixed) {
      a.family = familyByPrefix(m["prefix"].str());
    } else {
      a.family = familyBySerial(a.serial);
      if (a.family == DeviceFamily::None) a.flags &= ~address_flags::family;
    }
    if (m["domain"].matched) {
      if (!prefixed) refuse("Use prefixed device name (e.g. 'pell-devNNN') in hostname context.");
      a.flags |= address_flags::host;
      a.host = m["prefix"].str() + m["dev"].str() + m["serial"].str() + m["domain"].str();
    }
    if (m["port"].matched) {
      a.flags |= address_flags::port;
      a.port = readNumber<std::uint16_t>(m["port"].str(), "Port");
    }
    return a;
  }
  if (!boost::regex_match(text, m, hostPattern())) refuse("No valid device serial string.");
  if (!m["host"].matched) refuse("Illegal match for device host string.");
  a.flags = address_flags::host;
  a.host = m["host"].str();
  if (m["port"].matched) {
    QX_LOG(debug) << "Port is specified. Will force port.";
    a.flags |= address_flags::port;
    a.port = readNumber<std::uint16_t>(m["port"].str(), "Port");
  }
  return a;
}

}  // namespace qorvex
