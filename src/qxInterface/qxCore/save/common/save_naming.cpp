#include "qxInterface/qxCore/save/common/save_naming.hpp"

#include "utils/text/xml_text.hpp"

#include <array>
#include <cstdio>

namespace qorvex {

std::string safeNameComponent(std::string name) {
  for (auto& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (name == "." || name == "..") name = "_";
  return name;
}

std::string makeFileStem(std::string path) {
  const auto first = path.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const auto last = path.find_last_not_of('/');
  path = path.substr(first, last - first + 1);
  for (auto& c : path) {
    if (c == '/' || c == '.') c = '_';
  }
  return safeNameComponent(std::move(path));
}

std::string makeNumberedFileName(std::string base, std::uint64_t counter, const std::string& extension) {
  escapeXml(base);
  char number[32];
  std::snprintf(number, sizeof number, "_%05llu.", static_cast<unsigned long long>(counter));
  return safeNameComponent(base + number + extension);
}

std::string makeNumberedFolderName(std::string base, std::uint64_t index) {
  escapeXml(base);
  char number[32];
  std::snprintf(number, sizeof number, "_%03llu", static_cast<unsigned long long>(index));
  return safeNameComponent(base + number);
}

const char* gridModeText(std::uint32_t mode) {
  static constexpr std::array<const char*, 5> texts = {"off", "nearest", "linear", "lanczos", "exact"};
  return mode < texts.size() ? texts[mode] : "nearest";
}

const char* gridOperationText(std::uint32_t operation) {
  static constexpr std::array<const char*, 3> texts = {"replace", "average", "stdev"};
  return operation < texts.size() ? texts[operation] : "replace";
}

const char* gridDirectionText(std::uint32_t direction) {
  static constexpr std::array<const char*, 3> texts = {"forward", "reverse", "bidirectional"};
  return direction < texts.size() ? texts[direction] : "forward";
}

}  // namespace qorvex
