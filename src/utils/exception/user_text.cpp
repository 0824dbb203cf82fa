#include "utils/exception/user_text.hpp"

#include <cctype>

namespace qorvex {

namespace {

constexpr std::string_view kStatus = " with status code: ";
constexpr std::string_view kExtended = ". Extended information: ";
// The result-code table's text for a code it does not know.
constexpr std::string_view kUnknown = "Unknown error code";

bool isClassName(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "QX") return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string userText(std::string_view what) {
  const std::size_t status = what.find(kStatus);
  if (status == std::string_view::npos || !isClassName(what.substr(0, status))) return std::string(what);
  std::size_t at = status + kStatus.size();
  while (at < what.size() && std::isdigit(static_cast<unsigned char>(what[at]))) ++at;
  std::string_view rest = what.substr(at);
  if (rest.substr(0, 3) == " - ") {
    rest.remove_prefix(3);
  } else if (rest.substr(0, 2) == ". ") {
    rest.remove_prefix(2);
  } else {
    return std::string(what);
  }
  const std::size_t extended = rest.find(kExtended);
  if (extended == std::string_view::npos) return std::string(rest);
  const std::string_view text = rest.substr(0, extended);
  const std::string_view info = rest.substr(extended + kExtended.size());
  if (info.empty()) return std::string(text) + ".";
  if (text == kUnknown) return std::string(info);
  return std::string(text) + ": " + std::string(info);
}

}  // namespace qorvex
