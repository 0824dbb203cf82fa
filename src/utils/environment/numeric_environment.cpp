#include "utils/environment/numeric_environment.hpp"

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "logging/logger.hpp"

namespace qorvex {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Once per variable and value: a setting read for every new connection
// would otherwise repeat its warning for each.
bool firstRefusal(const char* variable, std::string_view value) {
  static std::mutex lock;
  static std::set<std::pair<std::string, std::string>> seen;
  const std::lock_guard<std::mutex> guard(lock);
  return seen.emplace(variable, std::string(value)).second;
}

}  // namespace

std::optional<std::uint64_t> parseNumericSetting(std::string_view text, const NumericSetting& setting) {
  text = trimmed(text);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[digits] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  const std::string_view suffix = text.substr(digits);
  if (!suffix.empty()) {
    const NumericUnit* unit = nullptr;
    for (const NumericUnit& u : setting.units) {
      if (suffix == u.suffix) unit = &u;
    }
    if (unit == nullptr) return std::nullopt;
    if (unit->factor != 0 && value > UINT64_MAX / unit->factor) return std::nullopt;
    value *= unit->factor;
  }
  if (value < setting.minimum || value > setting.maximum) return std::nullopt;
  return value;
}

std::string describeRange(const NumericSetting& setting) {
  return "from " + std::to_string(setting.minimum) + " to " + std::to_string(setting.maximum) + " " +
         setting.unitName;
}

std::uint64_t readNumericSetting(const NumericSetting& setting) {
  const char* text = std::getenv(setting.variable);
  if (text == nullptr || *text == '\0') return setting.fallback;
  if (const std::optional<std::uint64_t> value = parseNumericSetting(text, setting)) return *value;
  if (firstRefusal(setting.variable, text)) {
    std::string units;
    for (const NumericUnit& u : setting.units) units += std::string(units.empty() ? "" : ", ") + u.suffix;
    QX_LOG(warning) << setting.variable << "=\"" << text << "\" is not a whole number " << describeRange(setting)
                    << (units.empty() ? "" : " (optionally followed by one of: " + units + ")")
                    << "; it is ignored and the default " << setting.fallback << " " << setting.unitName
                    << " holds.";
  }
  return setting.fallback;
}

}  // namespace qorvex
