#include "modules/impedance/impedance_messages.hpp"

#include <cstdio>

namespace qorvex {

std::string ImpedanceMessages::text(bool withProgress, double progress) const {
  std::string out;
  for (const auto& m : list_) {
    if (!out.empty()) out += '\n';
    out += m.text;
  }
  if (withProgress) {
    char line[64];
    std::snprintf(line, sizeof line, "Progress: %.0f%%", progress * 100.0);
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace qorvex
