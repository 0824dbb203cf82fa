#pragma once
// Names of device types and Corvan channel groupings, as messages print them.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"

#include <cstdint>
#include <string>

namespace qorvex::awg {

// 1 "VarnLI", 2 "Corvan", 4 "VarnQA", 8 "BriskQA", 16 "BriskSG", 32 "BriskQC (SG)", else "".
std::string deviceTypeName(std::int32_t deviceType);
// Corvan only: "4x2", "2x4", "1x8" for 1, 2, 4 cores; else "".
std::string channelGroupingName(const AWGCompilerConfig& config);

}  // namespace qorvex::awg
