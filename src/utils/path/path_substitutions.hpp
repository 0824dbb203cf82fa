#pragma once
// Values for the placeholders of node-path templates such as
// "/$device$/demods/$demod$/timeconstant".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

class PathSubstitutions {
public:
  PathSubstitutions(const std::string& name, const std::string& value);

  // Sets the value of "$<name>$"; an existing entry keeps its place.
  void set(const std::string& name, const std::string& value);
  // Every "$...$" with an entry replaced by its value, literally; others stay.
  std::string apply(const std::string& pathTemplate) const;

  const std::vector<std::pair<std::string, std::string>>& entries() const noexcept { return entries_; }

private:
  // Keys with their '$' signs, in insertion order.
  std::vector<std::pair<std::string, std::string>> entries_;
};

void fillPathPlaceholderNumber(PathSubstitutions& substitutions, const std::string& name, std::uint64_t number);

}  // namespace qorvex
