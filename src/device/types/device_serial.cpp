#include "device/types/device_serial.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/lexical_cast.hpp>

#include <locale>

namespace qorvex {
namespace {

bool startsWithDev(std::string_view text) { return asciiStartsWithIgnoringCase(text, "DEV"); }

std::uint32_t convertDigits(const std::string& text) { return boost::lexical_cast<std::uint32_t>(text); }

bool inRange(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) noexcept { return v >= lo && v < hi; }

}  // namespace

DeviceSerial::DeviceSerial(const std::string& text)
    : number_(startsWithDev(text) ? extractFromDevPlusNumbers(text) : parseNumbersOnly(text)) {}

DeviceSerial DeviceSerial::fromPath(std::string_view path) {
  const PathLevelRange levels = pathLevels(path);
  if (levels.empty()) QX_THROW(QXException("Can't extract device serial from path " + std::string(path)));
  const std::string first(*levels.begin());
  if (startsWithDev(first)) return DeviceSerial(extractFromDevPlusNumbers(first));
  checkNumbersOnlySerial(first);
  return DeviceSerial(convertDigits(first));
}

const std::string& DeviceSerial::toString() const {
  if (text_.empty()) text_ = "DEV" + std::to_string(number_);
  return text_;
}

std::string DeviceSerial::toLowerString() const {
  return asciiLowerCopy(toString());
}

void DeviceSerial::checkNumbersOnlySerial(const std::string& text) {
  if (text.empty()) QX_THROW(QXException("Empty device serial supplied."));
  const std::locale loc;
  for (char c : text)
    if (!std::isdigit(c, loc)) QX_THROW(QXException("Invalid device serial supplied (" + quotedInput(text) + ")."));
}

std::uint32_t DeviceSerial::extractFromDevPlusNumbers(const std::string& text) {
  try {
    return parseNumbersOnly(text.substr(3));
  } catch (const QXException&) {
    QX_THROW(QXException("Invalid device serial supplied (" + quotedInput(text) + ")."));
  }
}

std::uint32_t DeviceSerial::parseNumbersOnly(const std::string& text) {
  checkNumbersOnlySerial(text);
  return convertDigits(text);
}

bool isTolmSerial(std::uint32_t s) noexcept { return inRange(s, 0, 2000) || inRange(s, 18000, 20000); }
bool isVarnSerial(std::uint32_t s) noexcept { return inRange(s, 2000, 3000) || inRange(s, 20000, 22000); }
bool isPellSerial(std::uint32_t s) noexcept { return inRange(s, 3000, 8000); }
bool isCorvanSerial(std::uint32_t s) noexcept { return inRange(s, 8000, 10000); }
bool isSyncorSerial(std::uint32_t s) noexcept { return inRange(s, 10000, 12000); }
bool isBriskSerial(std::uint32_t s) noexcept { return inRange(s, 12000, 14000); }
bool isBriskACCSerial(std::uint32_t s) noexcept { return inRange(s, 16000, 18000); }
bool isDunelSerial(std::uint32_t s) noexcept { return inRange(s, 22000, 24000); }

}  // namespace qorvex
