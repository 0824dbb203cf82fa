#include "device/types/device_option.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <array>
#include <unordered_map>

namespace qorvex {
namespace {

// Printed names by code (the Tolm spellings of MF and RT are handled apart).
constexpr std::array<const char*, 27> kOptionNames = {
    "MF",  "MD",  "FF", "PLL", "PID", "MOD", "RT", "UHS",  "AWG", "DIG", "10G", "QE",  "F5M",   "RUB",
    "BOX", "IA",  "WEB", "CNT", "NOUI", "ME", "PC", "QA",  "SKW", "16W", "QC2CH", "QC4CH", "QC6CH",
};

}  // namespace

DeviceOption toDeviceOption(const std::string& text) {
  if (text.empty()) QX_THROW(QXException("Empty device option string."));
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& byText = *new std::unordered_map<std::string, DeviceOption>([] {
    std::unordered_map<std::string, DeviceOption> m;
    for (std::uint32_t code = 0; code < kOptionNames.size(); ++code)
      m.emplace(kOptionNames[code], static_cast<DeviceOption>(code));
    m.emplace("MFK", DeviceOption::MF);
    m.emplace("RTK", DeviceOption::RT);
    return m;
  }());
  auto it = byText.find(text);
  if (it == byText.end()) QX_THROW(QXException("Unknown device option " + quotedInput(text) + "."));
  return it->second;
}

std::string deviceOptionName(DeviceOption option, DeviceFamily family) {
  if (family == DeviceFamily::Tolm) {
    if (option == DeviceOption::MF) return "MFK";
    if (option == DeviceOption::RT) return "RTK";
  }
  auto code = static_cast<std::uint32_t>(option);
  return code < kOptionNames.size() ? kOptionNames[code] : "";
}

std::vector<std::string> splitOptionLines(const std::string& text) {
  std::vector<std::string> lines;
  const std::string trimmed = boost::algorithm::trim_copy(text);
  if (trimmed.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = trimmed.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(trimmed.substr(start));
      return lines;
    }
    lines.push_back(trimmed.substr(start, end - start));
    start = end + 1;
  }
}

DeviceOptions buildDeviceOptions(const std::vector<std::string>& lines, DeviceFamily family) {
  DeviceOptions options;
  options.family = family;
  for (const std::string& line : lines) {
    DeviceOption code = toDeviceOption(line);
    options.set.insert(code);
    options.names.emplace(deviceOptionName(code, family), code);
  }
  return options;
}

std::string deviceOptionsToString(const DeviceOptions& options, DeviceFamily family, const std::string& separator) {
  std::string out;
  if (options.set.empty()) return out;
  bool first = true;
  for (const auto& [name, code] : options.names) {
    if (!first) out += separator;
    out += deviceOptionName(code, family);
    first = false;
  }
  return out;
}

}  // namespace qorvex
