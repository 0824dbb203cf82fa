#include "modules/sweeper/center_frequency_tracker.hpp"

#include <boost/regex.hpp>

#include "modules/sweeper/device_paths.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CenterFrequencyTracker::CenterFrequencyTracker(const ConstBriskSweeperParameters& view,
                                               BriskSweeperParameters& parameters)
    : view_(view) {
  connection_ = parameters.gridPointIndex.connect([this](const std::uint64_t& i) { onGridPointIndex(i); }, 0);
}

void CenterFrequencyTracker::onGridPointIndex(std::uint64_t index) {
  if (index >= view_.gridSettings.size()) return;
  const GridSettingsList& settings = view_.gridSettings[index];
  for (const GridSetting& s : settings) {
    if (parseCenterFrequencyPath(s.path)) {
      centerFrequency_ = settingNumber(s.path, s.value);
      return;
    }
  }
  // Without a synthesizer setting, a switch to the baseband path means centre 0.
  for (const GridSetting& s : settings) {
    if (!parseRfPathPath(s.path)) continue;
    if (settingNumber(s.path, s.value) == 0) {
      centerFrequency_ = 0;
      return;
    }
  }
}

void checkSupportedNode(const std::string& path) {
  // Never destroyed: a thread left running at exit may still read them.
  static const auto& root = *new boost::regex("^(/dev[0-9]+/|/qx/)");
  static const auto& demodSample = *new boost::regex("demods/[0-9]+/sample");
  const std::string relative = boost::regex_replace(path, root, "", boost::format_first_only);
  if (!boost::regex_search(relative, demodSample)) {
    QX_THROW(QXAPIException("The BRISKLI sweeper only supports demodulator data."));
  }
}

}  // namespace qorvex
