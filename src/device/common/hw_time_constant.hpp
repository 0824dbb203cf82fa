#pragma once
// The demodulator low-pass filter register of one device family: converts a
// time constant to the nearest register value and back.
#include "device/types/device_family.hpp"

#include <cstdint>

namespace qorvex {

class HwTimeConstant {
public:
  static constexpr std::uint32_t coarseFlag = 0x20000;

  // Throws QXAPIException "Unknown device family." for families without a filter table.
  explicit HwTimeConstant(DeviceFamily family);

  double registerToTimeConstant(std::uint32_t reg) const;
  // The register whose time constant is nearest to the clamped request; its
  // mantissa is at least 1.
  std::uint32_t timeConstantToRegister(double timeConstant) const;

  double minTimeConstant() const noexcept { return minTc_; }
  double crossoverTimeConstant() const noexcept { return crossoverTc_; }
  double maxTimeConstant() const noexcept { return maxTc_; }

private:
  float clock_;
  std::int32_t divider_;
  double minTc_;
  double crossoverTc_;
  double maxTc_;
  std::uint32_t maxMantissa_ = 0x1FFFF;
  float coarseScale_ = 262144.0f;
  float fineScale_ = 1073741824.0f;
};

}  // namespace qorvex
