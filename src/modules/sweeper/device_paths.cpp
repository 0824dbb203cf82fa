#include "modules/sweeper/device_paths.hpp"

#include "utils/clock/numeric.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

namespace {

std::string toString(RfSignal signal) {
  switch (signal) {
    case RfSignal::input: return "sigins";
    case RfSignal::output: return "sigouts";
  }
  QX_THROW(QXException("Unknown RF mode signal."));
}

// The single character after the first occurrence of `key`; empty when none.
std::string characterAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos || at + key.size() >= text.size()) return {};
  return text.substr(at + key.size(), 1);
}

}  // namespace

std::string centerFrequencyPath(const std::string& channel) {
  return normalizeGridNode("synthesizers/" + channel + "/centerfreq");
}

std::string oscillatorFrequencyPath(const std::string& channel) { return normalizeGridNode("oscs/" + channel + "/freq"); }

std::string rfPathPath(RfSignal signal, const std::string& channel) {
  return normalizeGridNode(toString(signal) + "/" + channel + "/rfpath");
}

std::optional<std::uint64_t> parseCenterFrequencyPath(const std::string& path) {
  static const auto& expression = *new boost::regex("synthesizers/([0-9])/centerfreq");
  return pathRegexGroup(path, expression, 1);
}

std::optional<std::uint64_t> parseOscillatorFrequencyPath(const std::string& path) {
  static const auto& expression = *new boost::regex("oscs/([0-9])/freq", boost::regex::icase);
  return pathRegexGroup(path, expression, 1);
}

std::optional<std::uint64_t> parseRfPathPath(const std::string& path) {
  static const auto& expression = *new boost::regex("(sigins|sigouts)/([0-9])/rfpath");
  return pathRegexGroup(path, expression, 2);
}

std::vector<CenterOffset> splitIntoCenterAndOffset(const SweepGrid& grid, const RfBandTable& bands) {
  std::vector<CenterOffset> pairs;
  pairs.reserve(grid.size());
  for (double v : grid) {
    const double centre = findRfBand(bands, v).centre;
    pairs.push_back({centre, v - centre});
  }
  return pairs;
}

GridSettings expandMultibandGridSettings(const std::vector<CenterOffset>& pairs, const std::string& gridNode) {
  const std::string node = normalizeGridNode(gridNode);
  const std::string input = characterAfter(node, "sigins/");
  const std::string centrePath = centerFrequencyPath(input);
  const std::string oscillatorPath = oscillatorFrequencyPath(characterAfter(node, "oscs/"));
  const std::string outputSwitch = rfPathPath(RfSignal::output, input);
  const std::string inputSwitch = rfPathPath(RfSignal::input, input);

  bool rfMode = false;
  GridSettings settings;
  settings.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    GridSettingsList list;
    const double centre = pairs[i].centre;
    const bool atBaseband = nearlyEqual(centre, 0.0);
    auto switchPaths = [&](bool toRf) {
      const std::int64_t value = toRf ? 1 : 0;
      list.push_back({outputSwitch, value});
      list.push_back({inputSwitch, value});
      rfMode = toRf;
    };
    // NaN centres differ from everything, so they always count as a change.
    const bool centreChanged = i == 0 || centre != pairs[i - 1].centre;
    if (i == 0) {
      switchPaths(!atBaseband);
    } else if (centreChanged) {
      if (rfMode && atBaseband) {
        switchPaths(false);
      } else if (!rfMode && !atBaseband) {
        switchPaths(true);
      }
    }
    if (centreChanged && rfMode) list.push_back({centrePath, centre});
    list.push_back({oscillatorPath, pairs[i].offset});
    settings.push_back(std::move(list));
  }
  return settings;
}

}  // namespace qorvex
