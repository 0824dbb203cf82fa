#pragma once
// The API levels a connection accepts: refused at once otherwise, and named
// in the refusal.
#include "io/protocol/session/client_connection.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace qorvex {

inline constexpr std::array<ApiLevel, 5> kSupportedApiLevels{0, 1, 4, 5, 6};

inline bool isSupportedApiLevel(ApiLevel level) {
  return std::find(kSupportedApiLevels.begin(), kSupportedApiLevels.end(), level) != kSupportedApiLevels.end();
}

// "0, 1, 4, 5 and 6"
inline std::string supportedApiLevelsText() {
  std::string text;
  for (std::size_t i = 0; i < kSupportedApiLevels.size(); ++i) {
    if (i) text += i + 1 == kSupportedApiLevels.size() ? " and " : ", ";
    text += std::to_string(kSupportedApiLevels[i]);
  }
  return text;
}

}  // namespace qorvex
