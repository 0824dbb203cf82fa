#include "qxInterface/qxCore/session/adjusted_value_warnings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "logging/logger.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {
namespace {

// Below a part per million the difference is the device's resolution, not a limit.
constexpr double kRelativeTolerance = 1e-6;

bool sameValue(double requested, double applied) {
  if (std::isnan(requested) || std::isnan(applied)) return std::isnan(requested) && std::isnan(applied);
  return std::fabs(applied - requested) <= kRelativeTolerance * std::max(std::fabs(requested), std::fabs(applied));
}

}  // namespace

void AdjustedValueWarnings::check(const NodePath& path, double requested, const std::optional<double>& applied) {
  if (!enabled_ || !applied || sameValue(requested, *applied)) return;
  warnOnce(path, fmt::format("{}", requested), fmt::format("{}", *applied));
}

void AdjustedValueWarnings::check(const NodePath& path, std::int64_t requested,
                                  const std::optional<std::int64_t>& applied) {
  if (!enabled_ || !applied || *applied == requested) return;
  warnOnce(path, std::to_string(requested), std::to_string(*applied));
}

void AdjustedValueWarnings::warnOnce(const NodePath& path, const std::string& requested, const std::string& applied) {
  if (!warned_.insert(asciiLowerCopy(path.str())).second) return;
  QX_LOG(warning) << "The device set " << path.str() << " to " << applied << " instead of the requested " << requested
                  << " (its limit or nearest supported value). Later adjustments of this node are not reported.";
}

}  // namespace qorvex
