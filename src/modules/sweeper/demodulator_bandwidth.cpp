#include "modules/sweeper/demodulator_bandwidth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <boost/regex.hpp>

#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "utils/clock/numeric.hpp"

namespace qorvex {

bool sameDemodulatorSettings(const DemodulatorSettingsMap& a, const DemodulatorSettingsMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (!(i->first == j->first) || i->second.order != j->second.order ||
        !nearlyEqual(i->second.timeconstant, j->second.timeconstant) ||
        !nearlyEqual(i->second.bandwidth, j->second.bandwidth)) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> demodIndexFromSamplePath(const std::string& path) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& expression = *new boost::regex(R"((\/dev[0-9]+\/demods\/([0-9])\/)sample$)");
  boost::smatch match;
  if (!boost::regex_search(path, match, expression)) return std::nullopt;
  return std::stoull(match[2].str());
}

double omegaSuppressionTimeConstant(double suppressionDb, std::int64_t order, double frequency) {
  return std::sqrt(std::pow(10.0, suppressionDb / (10.0 * static_cast<double>(order))) - 1.0) /
         (2.0 * std::numbers::pi * frequency);
}

double omegaLimitBandwidth(double suppressionDb, std::uint64_t order, double frequency) {
  const DemodulatorFilter filter{order};
  const double k = suppressionDb > 0
                       ? 1.0 / std::sqrt(std::pow(10.0, suppressionDb / (10.0 * static_cast<double>(order))) - 1.0)
                       : 1e9;
  return bandwidth3dBToNep(filter, frequency * k * getFactor3dB(filter));
}

double largestSuppressionWithin(double timeConstant, std::int64_t order, double frequency) {
  const double x = 2.0 * std::numbers::pi * frequency * timeConstant;
  return 10.0 * static_cast<double>(order) * std::log10(1.0 + x * x);
}

double largestSuppressionAbove(double bandwidth, std::uint64_t order, double frequency) {
  const double x = frequency * getFactorNep(DemodulatorFilter{order}) / bandwidth;
  return 10.0 * static_cast<double>(order) * std::log10(1.0 + x * x);
}

std::vector<double> bandwidthLimitsFromSpacing(const std::vector<double>& frequencies) {
  constexpr double kUnset = std::numeric_limits<double>::max();
  if (frequencies.empty()) return {};
  if (frequencies.size() == 1) return {kUnset};

  std::vector<std::size_t> sorted(frequencies.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::size_t a, std::size_t b) { return frequencies[a] < frequencies[b]; });

  struct Group {
    double frequency;
    double left = kUnset;
    double right = kUnset;
    std::vector<std::size_t> members;
  };
  std::vector<Group> groups;
  for (std::size_t i : sorted) {
    if (groups.empty() || !nearlyEqual(frequencies[i], groups.back().frequency)) {
      groups.push_back(Group{frequencies[i], kUnset, kUnset, {}});
    }
    groups.back().members.push_back(i);
  }

  struct Gap {
    double width;
    std::size_t lower;
  };
  std::vector<Gap> gaps;
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
    gaps.push_back({groups[g + 1].frequency - groups[g].frequency, g});
  }
  std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.width < b.width; });
  for (const Gap& gap : gaps) {
    Group& lower = groups[gap.lower];
    Group& upper = groups[gap.lower + 1];
    const double half = gap.width / 2.0;
    lower.right = std::max(half, gap.width - upper.right);
    upper.left = std::max(half, gap.width - lower.left);
  }

  std::vector<double> limits(frequencies.size());
  for (const Group& group : groups) {
    for (std::size_t i : group.members) limits[i] = std::min(group.left, group.right);
  }
  return limits;
}

double effectiveSettlingTime(const DemodulatorSettingsMap& settings, double settlingTime, double inaccuracy) {
  double longest = 0.0;
  for (const auto& [key, s] : settings) {
    const DemodulatorFilter filter{static_cast<std::uint64_t>(s.order)};
    longest = std::max(longest, settlingTimeFactor(filter, inaccuracy) * s.timeconstant);
  }
  return std::max(longest, settlingTime);
}

}  // namespace qorvex
