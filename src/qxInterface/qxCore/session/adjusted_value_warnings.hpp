#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "utils/node_path.hpp"

namespace qorvex {

// A device keeps a set value within its limits (or rounds it to what it
// supports) without an error, so a script that sets 1e15 Hz runs on at the
// limit without knowing. The value echoed by the set's reply tells: warn once
// per node, so a loop of sets does not flood the log.
class AdjustedValueWarnings {
public:
  void enable() noexcept { enabled_ = true; }
  void check(const NodePath& path, double requested, const std::optional<double>& applied);
  void check(const NodePath& path, std::int64_t requested, const std::optional<std::int64_t>& applied);

private:
  void warnOnce(const NodePath& path, const std::string& requested, const std::string& applied);

  bool enabled_ = false;
  std::set<std::string> warned_;
};

}  // namespace qorvex
