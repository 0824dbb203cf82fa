#pragma once
// The predefined constants every program sees, per device type.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qorvex::awg {

struct PredefinedConstantsConfig {
  std::uint32_t deviceType = 0;  // 1 VarnLI, 2 Corvan, 4 VarnQA, 8 BriskQA, 16 BriskSG, 32 BriskQC
  double sampleRate = 0.0;       // the configured rate; NaN when none is given
  double defaultSampleRate = 0.0;  // the device's sample clock
};

// DEVICE_SAMPLE_RATE: the configured rate when it is a usable number (finite
// and positive), else the device's default, so frequency words never divide by NaN.
double deviceSampleRate(const PredefinedConstantsConfig& config);

// Name and value of every constant the device defines, in definition order.
std::vector<std::pair<std::string, double>> predefinedConstants(const PredefinedConstantsConfig& config);

// The names whose reading warns that they are deprecated.
bool isDeprecatedConstant(const std::string& name);

}  // namespace qorvex::awg
