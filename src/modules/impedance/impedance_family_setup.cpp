// What the chosen instrument decides: family, range tables, constants of the
// internal open, frequency range; the checks of the sweep settings and the
// per-pass refresh of the instrument's input configuration.
#include "modules/impedance/impedance_module.hpp"

#include "logging/logger.hpp"
#include "modules/impedance/internal_open_reference.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/node_path.hpp"
#include "utils/text/ascii_case.hpp"

#include <cmath>
#include <cstdio>

namespace qorvex {

namespace {

constexpr std::uint32_t tolm = 1;
constexpr std::uint32_t varn = 2;
constexpr std::uint32_t pell = 4;

}  // namespace

void ImpedanceModule::deviceChanged() {
  status_ = 0;
  if (!device_.empty()) {
    deviceFamily_ = static_cast<std::uint32_t>(queryDeviceTypeAndOptions(getSession(), device_).family());
    if (deviceFamily_ == pell) {
      const auto bytes = getSession().getByte(NodePath(devicePath("system/boardrevisions/0")));
      boardRevision_.assign(bytes.begin(), bytes.end());
    }
  }
  buildRangeSettings();
  applyFrequencyRange();
}

void ImpedanceModule::buildRangeSettings() {
  rangeTables_ = {};
  internalOpenReference_.clear();
  if (deviceFamily_ == tolm) {
    freqStart_ = 1000.0;
    freqStop_ = 1e8;
    sampleCount_ = 201;
    openCapacitance_ = 2e-14;
    extraCapacitance_ = 6.57e-15;
    openResistance_ = 5e10;
    voltageInputSelect_ = 1;
    outputChannel_ = 0;
    rangeTables_ = tolmRangeTables();
  } else if (deviceFamily_ == pell) {
    freqStart_ = 80.0;
    freqStop_ = 1e7;
    sampleCount_ = 201;
    const bool loadSet = sampleCount_ == static_cast<std::int64_t>(internalOpenReferencePoints);
    if (asciiStartsWithIgnoringCase(boardRevision_, "1.3")) {
      openCapacitance_ = 3.09e-13;
      if (loadSet) internalOpenReference_ = internalOpenReference(OpenReferenceSet::a);
    } else if (asciiStartsWithIgnoringCase(boardRevision_, "1.5")) {
      QX_LOG(warning) << "Found hardware version 1.5. This should not happen. Please report.";
    } else {
      openCapacitance_ = 3.33e-13;
      if (loadSet) internalOpenReference_ = internalOpenReference(OpenReferenceSet::b);
    }
    extraCapacitance_ = 6.57e-15;
    openResistance_ = 1e14;
    voltageInputSelect_ = 0;
    outputChannel_ = 0;
    rangeTables_ = pellRangeTables();
  } else if (deviceFamily_ == varn) {
    QX_LOG(warning) << "Impedance Analyzer not implemented for Varn device family";
  } else {
    QX_LOG(error) << "Illegal device type";
  }
}

void ImpedanceModule::applyFrequencyRange() {
  maxFrequency_ = readDouble("system/properties/maxfreq");
  double start = 1000.0;
  double stop = 1e8;
  if (deviceFamily_ == pell) {
    start = 80.0;
    stop = std::min(maxFrequency_, 1e7);
  } else if (deviceFamily_ == varn) {
    QX_LOG(warning) << "Impedance Analyzer not implemented for Varn device family";
  } else if (deviceFamily_ != tolm) {
    QX_LOG(error) << "Illegal device type";
  }
  freqStartParam_->setDouble(start);
  freqStopParam_->setDouble(stop);
  expectedStatusParam_->setInt(expectedStatus(effectiveMode_, highImpedanceLoad_));
}

void ImpedanceModule::sweepSettingsChanged() {
  if (status_ != 0) {
    messages_.clear();
    const char* text = "Calibration data were invalidated due to change in calibration settings.";
    QX_LOG(status) << text;
    addMessage(0, text);
    status_ = 0;
  }
  if (freqStopParam_->getDouble() > maxFrequency_) {
    const SiPrefix si = formatWithSiPrefix(maxFrequency_, "Hz");
    char text[160];
    std::snprintf(text, sizeof text, "Please choose a stop frequency below %0.0f %sHz.", maxFrequency_ * si.scale,
                  si.prefix.c_str());
    QX_LOG(status) << text;
    addMessage(0, text);
  }
  if (sampleCountParam_->getInt() > 1500) {
    sampleCount_ = 1500;
    sampleCountParam_->setInt(1500);
    const char* text = "Maximum 1500 points are allowed for the user compensation.";
    QX_LOG(status) << text;
    addMessage(0, text);
  }
}

void ImpedanceModule::refreshInputConfiguration() {
  const std::int64_t mode = readInt("imps/0/mode");
  if (mode != lastImpedanceMode_) {
    lastImpedanceMode_ = mode;
    const double r = loadR_[2]->getDouble();
    if (mode == 0 && std::abs(r - 100000.0) <= 1e-12) loadR_[2]->setDouble(1000.0);
    else if (mode == 1 && std::abs(r - 1000.0) <= 1e-12) loadR_[2]->setDouble(100000.0);
  }
  voltageInputSelect_ = static_cast<std::int32_t>(readInt("imps/0/voltage/inputselect"));
  currentInputSelect_ = static_cast<std::int32_t>(readInt("imps/0/current/inputselect"));
  voltageInputAux_ = voltageInputSelect_ > 7;
  currentInputAux_ = currentInputSelect_ > 7;
}

const RangeSettings& ImpedanceModule::rangeSettingsInUse() const {
  return selectRangeSettings(rangeTables_, effectiveMode_, highImpedanceLoad_, currentInputAux_);
}

}  // namespace qorvex
