#pragma once
// Comma-separated node path expressions, each validated as a NodePath.
#include "utils/node_path.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qorvex {

class PathExpressionList {
public:
  PathExpressionList() = default;
  explicit PathExpressionList(const NodePath& path) : paths_{path.str()} {}
  // Taken over without validation.
  explicit PathExpressionList(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  // Splits at every ","; each piece (empty ones too) must be a valid path.
  static PathExpressionList fromCommaSeparated(const std::string& text);
  static PathExpressionList fromCommaSeparated(const char* text) { return fromCommaSeparated(std::string(text)); }

  const std::vector<std::string>& paths() const noexcept { return paths_; }
  // The paths joined by ","; "/" for an empty list. Computed once.
  const std::string& joined();

private:
  std::vector<std::string> paths_;
  std::optional<std::string> joined_;
};

}  // namespace qorvex
