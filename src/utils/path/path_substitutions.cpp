#include "utils/path/path_substitutions.hpp"

#include <algorithm>

namespace qorvex {

PathSubstitutions::PathSubstitutions(const std::string& name, const std::string& value) { set(name, value); }

void PathSubstitutions::set(const std::string& name, const std::string& value) {
  std::string key = "$" + name + "$";
  auto it = std::find_if(entries_.begin(), entries_.end(), [&key](const auto& e) { return e.first == key; });
  if (it != entries_.end())
    it->second = value;
  else
    entries_.emplace_back(std::move(key), value);
}

// Placeholders are a '$', at least one character and the next '$' after it
// (what "\$.+?\$" finds; found by hand, matches do not overlap).
std::string PathSubstitutions::apply(const std::string& pathTemplate) const {
  std::string out;
  out.reserve(pathTemplate.size());
  std::size_t copied = 0;
  std::size_t open = pathTemplate.find('$');
  while (open != std::string::npos) {
    const std::size_t close = pathTemplate.find('$', open + 2);
    if (close == std::string::npos) break;
    const std::string_view match(pathTemplate.data() + open, close + 1 - open);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&match](const auto& e) { return e.first == match; });
    out.append(pathTemplate, copied, open - copied);
    if (it != entries_.end())
      out += it->second;
    else
      out += match;
    copied = close + 1;
    open = pathTemplate.find('$', copied);
  }
  out.append(pathTemplate, copied, std::string::npos);
  return out;
}

void fillPathPlaceholderNumber(PathSubstitutions& substitutions, const std::string& name, std::uint64_t number) {
  substitutions.set(name, std::to_string(number));
}

}  // namespace qorvex
