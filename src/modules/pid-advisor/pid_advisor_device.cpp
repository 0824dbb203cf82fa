// The PID advisor's side facing the device: the configuration check, the
// device profile and the transfer of the advised settings.
#include "modules/pid-advisor/pid_advisor.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_substitutions.hpp"
#include "utils/text/ascii_case.hpp"

#include <cmath>

namespace qorvex {

std::string PidAdvisor::devicePath(const std::string& pathTemplate) const {
  PathSubstitutions substitutions("device", device_->getString());
  const auto index = static_cast<std::uint64_t>(index_->getInt());
  fillPathPlaceholderNumber(substitutions, "pid", index);
  fillPathPlaceholderNumber(substitutions, "pll", index);
  fillPathPlaceholderNumber(substitutions, "index", index);
  return substitutions.apply(pathTemplate);
}

void PidAdvisor::checkDeviceSettings() {
  if (device_->getString().empty()) return;
  ClientSession& session = getSession();
  auto& s = settings_;
  bool changed = false;
  if (isPllType(s.type)) {
    const bool autoTc = session.getInt(NodePath(devicePath("/$device$/plls/$pll$/autotimeconstant"))) != 0;
    changed = s.pllAutoTimeConstant != autoTc || s.inputIndex != 3 || s.outputIndex != 0;
    s.inputIndex = 3;
    s.outputIndex = 0;
    s.pllAutoTimeConstant = autoTc;
  } else {
    const double minTc = session.getDouble(NodePath(devicePath("/$device$/system/properties/mintimeconstant")));
    const std::int64_t in = session.getInt(NodePath(devicePath("/$device$/pids/$pid$/input")));
    const std::int64_t out = session.getInt(NodePath(devicePath("/$device$/pids/$pid$/output")));
    changed = minTc != s.minTimeConstant || in != s.inputIndex || out != s.outputIndex;
    const auto outputClass = profile_.outputSignalTypes.try_emplace(s.outputIndex, 0).first->second;
    if (outputClass == 2 && s.inputIndex == 3) {
      const auto outChannel = session.getInt(NodePath(devicePath("/$device$/pids/$pid$/outputchannel")));
      const auto inChannel = session.getInt(NodePath(devicePath("/$device$/pids/$pid$/inputchannel")));
      const bool same = outChannel == inChannel;
      changed = changed || same != s.sameChannel;
      s.sameChannel = same;
    }
    // The PLL's automatic time constant belongs to PLL mode: leaving it is one
    // change, not one at every step from then on.
    changed = changed || s.pllAutoTimeConstant;
    s.pllAutoTimeConstant = false;
    s.inputIndex = in;
    s.outputIndex = out;
    s.minTimeConstant = minTc;
  }
  if (changed) {
    s.settingsChanged = true;
    resetStateIfRunning();
  }
}

const PidDeviceProfile& PidAdvisor::loadDeviceProfile() {
  const std::string device = device_->getString();
  const bool forPll = isPllType(settings_.type);
  // A profile belongs to one device and controller kind (TolmPLL depends on it).
  if (!deviceTypeName_.empty() && (device != profileDevice_ || forPll != profileForPll_)) deviceTypeName_.clear();
  if (deviceTypeName_.empty()) {
    const auto bytes = getSession().getByte(NodePath(devicePath("/$device$/features/devtype")));
    std::string name(bytes.begin(), bytes.end());
    if (asciiStartsWithIgnoringCase(name, "Tolm") && forPll) name = "TolmPLL";
    deviceTypeName_ = name;
    profileDevice_ = device;
    profileForPll_ = forPll;
    setDeviceType(profile_, deviceTypeName_);
    isTolmFamily_ = asciiStartsWithIgnoringCase(deviceTypeName_, "Tolm");
  }
  return profile_;
}

bool PidAdvisor::toDevice() {
  ClientSession& session = getSession();
  const auto setDouble = [&](const std::string& t, double v) { session.setDouble(NodePath(devicePath(t)), v); };
  const auto setInt = [&](const std::string& t, std::int64_t v) { session.setInt(NodePath(devicePath(t)), v); };
  if (isPllType(settings_.type)) {
    setInt("/$device$/plls/$index$/autotimeconstant", 0);
    setInt("/$device$/plls/$index$/autopid", 0);
    setDouble("/$device$/plls/$index$/p", p_->getDouble());
    setDouble("/$device$/plls/$index$/i", i_->getDouble());
    setDouble("/$device$/plls/$index$/d", d_->getDouble());
    setDouble("/$device$/plls/$index$/timeconstant", demodTimeConstant_->getDouble());
    setInt("/$device$/plls/$index$/order", demodOrder_->getInt());
    setInt("/$device$/plls/$index$/harmonic", demodHarmonic_->getInt());
    return true;
  }
  setDouble("/$device$/pids/$index$/p", p_->getDouble());
  setDouble("/$device$/pids/$index$/i", i_->getDouble());
  setDouble("/$device$/pids/$index$/d", d_->getDouble());
  if (!asciiStartsWithIgnoringCase(deviceTypeName_, "tolm")) {
    setDouble("/$device$/pids/$index$/rate", rate_->getDouble());
    setDouble("/$device$/pids/$index$/dlimittimeconstant", dLimitTimeConstant_->getDouble());
  }
  setInt("/$device$/pids/$index$/demod/order", demodOrder_->getInt());
  setDouble("/$device$/pids/$index$/demod/timeconstant", demodTimeConstant_->getDouble());
  setInt("/$device$/pids/$index$/demod/harmonic", demodHarmonic_->getInt());
  if (dutSource_->getInt() == 4) {
    setDouble("/$device$/pids/$index$/center", dutCenter_->getDouble());
    if (settings_.autoLimit != 0) {
      const double bw = bw_->getDouble();
      // Limits of no bandwidth would pin the output: only a calculated one counts.
      if (!std::isfinite(bw) || bw <= 0.0) {
        QX_LOG(warning) << "PID Advisor: output limits not written, no finite bandwidth has been calculated.";
      } else if (isTolmFamily_) {
        setDouble("/$device$/pids/$index$/range", 2.0 * bw);
      } else {
        setDouble("/$device$/pids/$index$/limitlower", -2.0 * bw);
        setDouble("/$device$/pids/$index$/limitupper", 2.0 * bw);
      }
    }
  }
  return true;
}

}  // namespace qorvex
