#pragma once
// Instrument serial numbers, written "DEV" and decimal digits.
#include "device/types/path_levels.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qorvex {

class DeviceSerial {
public:
  // "DEV<digits>" in any case, or the digits alone. Throws QXException for an
  // empty or ill-formed text and boost::bad_lexical_cast beyond 32 bits.
  explicit DeviceSerial(const std::string& text);
  explicit DeviceSerial(std::uint32_t number) : number_(number) {}

  // The serial in the first level of a node path.
  static DeviceSerial fromPath(std::string_view path);

  std::uint32_t number() const noexcept { return number_; }
  // "DEV" and the number; computed once and cached.
  const std::string& toString() const;
  std::string toLowerString() const;

  static void checkNumbersOnlySerial(const std::string& text);
  static std::uint32_t extractFromDevPlusNumbers(const std::string& text);
  static std::uint32_t parseNumbersOnly(const std::string& text);

  friend bool operator==(const DeviceSerial& a, const DeviceSerial& b) noexcept { return a.number_ == b.number_; }
  friend auto operator<=>(const DeviceSerial& a, const DeviceSerial& b) noexcept { return a.number_ <=> b.number_; }

private:
  std::uint32_t number_ = 0;
  mutable std::string text_;
};

// Serial-number ranges by which device discovery guesses a family.
bool isTolmSerial(std::uint32_t serial) noexcept;
bool isVarnSerial(std::uint32_t serial) noexcept;
bool isPellSerial(std::uint32_t serial) noexcept;
bool isCorvanSerial(std::uint32_t serial) noexcept;
bool isSyncorSerial(std::uint32_t serial) noexcept;
bool isBriskSerial(std::uint32_t serial) noexcept;
bool isBriskACCSerial(std::uint32_t serial) noexcept;
bool isDunelSerial(std::uint32_t serial) noexcept;

}  // namespace qorvex
