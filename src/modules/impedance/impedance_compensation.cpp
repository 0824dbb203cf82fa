// One compensation request: preparing the instrument and the calibration
// data, the step over the range settings with its settings snapshot, and the
// signal output put back afterwards.
#include "modules/impedance/impedance_module.hpp"

#include "logging/logger.hpp"
#include "modules/impedance/instrument_guards.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

#include <cmath>

namespace qorvex {

namespace {

struct WatchedSetting {
  const char* node;
  const char* line;
};

// In the order they are compared; the snapshot reads them in its own order.
constexpr WatchedSetting watched[] = {
    {"imps/0/mode", "\nPlease do not change 2T/4T mode during compensation."},
    {"imps/0/auto/inputrange", "\nPlease do not enable or disable autoranging during compensation."},
    {"system/impedance/calib/cablelength", "\nPlease do not change the cable length during compensation."},
    {"imps/0/calib/internal/enable", "\nPlease do not enable or disable internal calibration during compensation."},
    {"imps/0/calib/user/enable", "\nPlease do not enable or disable user compensation during compensation."},
    {"imps/0/voltage/invert", "\nPlease do not enable or disable voltage invert during compensation."},
    {"imps/0/current/invert", "\nPlease do not enable or disable current invert during compensation."},
    {"imps/0/voltage/inputselect", "\nPlease do not change the voltage input during compensation."},
    {"imps/0/current/inputselect", "\nPlease do not change the current input during compensation."},
};

std::string outputPath(std::int64_t sigout, const char* leaf) { return "sigouts/" + std::to_string(sigout) + "/" + leaf; }

}  // namespace

void ImpedanceModule::compensationPass() {
  status_ &= ~(std::uint64_t{1} << step_);
  if (status_ == 0) beginCompensation();
  const std::string enablePath = outputPath(outputSelect_, "enables/") + std::to_string(outputDemod_);
  const std::string amplitudePath = outputPath(outputSelect_, "amplitudes/") + std::to_string(outputDemod_);
  const std::string rangePath = outputPath(outputSelect_, "range");
  if (status_ == 0) {
    savedOutput_.enable = readInt(enablePath);
    savedOutput_.amplitude = readDouble(amplitudePath);
    savedOutput_.range = readDouble(rangePath);
    savedOutput_.saved = true;
  }
  // The output goes back to what it was on every way out, also after an
  // exception, and also when it was off or at zero amplitude.
  const auto restoreOutput = [&] {
    if (!savedOutput_.saved) return;
    try {
      writeDouble(rangePath, savedOutput_.range);
      writeDouble(amplitudePath, savedOutput_.amplitude);
      writeInt(enablePath, savedOutput_.enable);
    } catch (const std::exception& e) {
      QX_LOG(warning) << "Impedance module: could not restore the signal output. " << e.what();
    }
  };
  bool ok = false;
  try {
    writeInt(enablePath, 1);
    if (commandState_ == internalRequested) {
      writeInt("imps/0/calib/internal/enable", 0);
      writeInt("imps/0/calib/user/enable", 0);
    } else {
      if (!currentInputAux_ && !voltageInputAux_) writeInt("imps/0/calib/internal/enable", 1);
      writeInt("imps/0/calib/user/enable", 0);
    }
    ok = compensationStep(step_);
  } catch (...) {
    restoreOutput();
    throw;
  }
  restoreOutput();
  commandState_ = ok ? (commandState_ == internalRequested ? internalDone : userDone) : failed;
}

void ImpedanceModule::beginCompensation() {
  voltageDemod_ = readInt("imps/0/voltage/demodselect");
  currentDemod_ = readInt("imps/0/current/demodselect");
  outputDemod_ = readInt("imps/0/output/demod");
  outputSelect_ = readInt("imps/0/output/select");
  std::vector<double> delays;
  if (deviceFamily_ != 1) {
    delays.push_back(readDouble("system/compdelay/delays/0"));
    delays.push_back(readDouble("system/compdelay/delays/1"));
  }
  writeInt("imps/0/enable", 1);
  if (readInt("system/impedance/filter") == 0) writeInt("system/impedance/application", 0);
  freqStop_ = std::min(freqStop_, maxFrequency_);
  freqStart_ = std::min(freqStart_, maxFrequency_ - 10.0);
  voltageInvert_ = readInt("imps/0/voltage/invert") != 0;
  currentInvert_ = readInt("imps/0/current/invert") != 0;
  calibrationData_ = ImpedanceCalibrationData();
  calibrationData_.device = device_;
  calibrationData_.compDelay = delays;
  calibrationData_.setDefaultFreqLimits();
  if (commandState_ == internalRequested) {
    writeInt("imps/0/mode", 0);
    writeInt("imps/0/auto/inputrange", 0);
    writeInt("imps/0/auto/bw", 0);
    calibrationData_.mode = calibModeInternal;
  } else {
    currentInputAux_ = currentInputSelect_ >= 8;
    voltageInputAux_ = voltageInputSelect_ >= 8;
    writeInt("imps/0/auto/inputrange", 1);
    writeInt("imps/0/auto/bw", 0);
    calibrationData_.mode = effectiveMode_;
  }
  // Sized by the same table the steps measure and the transfer derives by,
  // so that every trace a step writes exists.
  std::size_t n = rangeSettingsInUse().size();
  if (effectiveMode_ == 8 || effectiveMode_ == 3 || currentInputAux_) n = std::min<std::size_t>(n, 1);
  calibrationData_.resizeTraces(n);
  const bool threeLoads = effectiveMode_ == 8;
  for (auto& t : calibrationData_.traces) {
    t = ImpedanceCalibrationTrace("", static_cast<std::size_t>(std::max<std::int64_t>(sampleCount_, 0)));
    t.shortRL = threeLoads ? std::complex<double>(loads_[0].r, loads_[0].c) : std::complex<double>();
    t.short2TRL = t.shortRL;
    if (threeLoads) t.openRC = {loads_[1].r, loads_[1].c};
    else if (effectiveMode_ == 16) t.openRC = {openResistance_, openCapacitance_ + extraCapacitance_};
    else t.openRC = {1e18, 0.0};
    t.open2TRC = t.openRC;
    t.loadRC = {loads_[2].r, loads_[2].c};
    t.load2TRC = t.loadRC;
  }
}

void ImpedanceModule::takeSnapshot() {
  snapImpedanceMode_ = readInt(watched[0].node);
  snapInputRangeAuto_ = readInt(watched[1].node);
  snapCableLength_ = readInt(watched[2].node);
  snapInternalCalibEnable_ = readInt(watched[3].node);
  snapUserCalibEnable_ = readInt(watched[4].node);
  snapVoltageInvert_ = readInt(watched[5].node) != 0;
  snapCurrentInvert_ = readInt(watched[6].node) != 0;
  snapCurrentInputSelect_ = static_cast<std::int32_t>(readInt(watched[8].node));
  snapVoltageInputSelect_ = static_cast<std::int32_t>(readInt(watched[7].node));
  currentInputAux_ = snapCurrentInputSelect_ >= 8;
  voltageInputAux_ = snapVoltageInputSelect_ >= 8;
}

bool ImpedanceModule::checkSettingsUnchanged(bool restore) {
  const std::int64_t snapshot[] = {snapImpedanceMode_,
                                   snapInputRangeAuto_,
                                   snapCableLength_,
                                   snapInternalCalibEnable_,
                                   snapUserCalibEnable_,
                                   snapVoltageInvert_ ? 1 : 0,
                                   snapCurrentInvert_ ? 1 : 0,
                                   snapVoltageInputSelect_,
                                   snapCurrentInputSelect_};
  std::string lines;
  bool written = false;
  for (std::size_t i = 0; i < std::size(watched); ++i) {
    std::int64_t current = readInt(watched[i].node);
    if (i == 5 || i == 6) current = current != 0 ? 1 : 0;
    const auto s = static_cast<double>(snapshot[i]);
    const bool changed = i >= 7 ? current != snapshot[i] : std::abs(s - static_cast<double>(current)) > 1e-12 * s;
    if (!changed) continue;
    lines += watched[i].line;
    if (restore) {
      writeInt(watched[i].node, snapshot[i]);
      written = true;
    }
  }
  if (restore) {
    if (written) {
      const std::string text = "Reseted following parameters as they were changed between compensation steps:" + lines;
      addMessage(0, text);
      QX_LOG(status) << text;
    }
    return false;
  }
  if (lines.empty()) return false;
  messages_.clear();
  const std::string text = "Calibration data were invalidated as some settings changed during compensation." + lines;
  status_ = 0;
  addMessage(0, text);
  QX_LOG(status) << text;
  return true;
}

void ImpedanceModule::configureSweeper() {
  const bool high = precision_ == 1;
  sweeper_->setString("sweep/device", device_);
  sweeper_->setString("sweep/gridnode", "oscs/0/freq");
  sweeper_->setDouble("sweep/start", freqStart_);
  sweeper_->setDouble("sweep/stop", freqStop_);
  sweeper_->setInt("sweep/samplecount", sampleCount_);
  sweeper_->setInt("sweep/loopcount", 1);
  sweeper_->setInt("sweep/xmapping", 1);
  sweeper_->setInt("sweep/scan", 0);
  sweeper_->setDouble("sweep/bandwidth", 0.0);
  sweeper_->setDouble("sweep/maxbandwidth", high ? 2.0 : 10.0);
  sweeper_->setInt("sweep/bandwidthoverlap", 1);
  sweeper_->setDouble("sweep/omegasuppression", high ? 200.0 : 160.0);
  sweeper_->setDouble("sweep/settling/time", 0.001);
  sweeper_->setDouble("sweep/settling/inaccuracy", high ? 4.5e-6 : 4.5e-5);
  sweeper_->setDouble("sweep/averaging/tc", high ? 50.0 : 20.0);
  sweeper_->setInt("sweep/averaging/sample", 20);
  sweeper_->setDouble("sweep/averaging/time", high ? 0.5 : 0.1);
  sweeper_->subscribe(devicePath("imps/0/sample"));
  sweeper_->subscribe(devicePath("demods/" + std::to_string(voltageDemod_) + "/sample"));
  sweeper_->subscribe(devicePath("demods/" + std::to_string(currentDemod_) + "/sample"));
  sweeperConfigured_ = true;
}

bool ImpedanceModule::compensationStep(std::int64_t step) {
  try {
    if (status_ != 0) checkSettingsUnchanged(true);
    else takeSnapshot();
    progressParam_->setDouble(0.0);
    const std::string started = "Started calibration step " + impedanceStep2String(effectiveMode_, static_cast<int>(step)) + ".";
    QX_LOG(status) << started;
    {
      std::lock_guard lock(moduleStateMutex());
      addMessage(0, started);
      reportedProgress_ = 0.0;
      publishMessages(true);
    }
    runCompensationPasses(step);
    if (checkSettingsUnchanged(false)) return false;
    const std::string done =
        "Calibration step " + impedanceStep2String(effectiveMode_, static_cast<int>(step)) + " successfully finished.";
    QX_LOG(status) << done;
    addMessage(0, done);
    return true;
  } catch (const QXInterruptException&) {
    addMessage(0, "Calibration interrupted.");
    QX_LOG(debug) << "Impedance module: Calibration interrupted.";
  } catch (const QXException& e) {
    const std::string text = std::string("Calibration failed. ") + e.what();
    QX_LOG(error) << text;
    addMessage(2, text);
  } catch (const std::exception&) {
    QX_LOG(warning) << "Impedance module: Calibration failed.";
    addMessage(2, "Calibration failed.");
  }
  return false;
}

void ImpedanceModule::runCompensationPasses(std::int64_t step) {
  const RangeSettings& settings = rangeSettingsInUse();
  const bool twoTerminal = readInt("imps/0/mode") == 1;
  if (sweeper_->isStopped() || !sweeper_->isRunning()) {
    // A stopped sweeper (its failure stops it) starts again only once its
    // ended loops are joined; as a child again, it stops with this module.
    sweeper_->join();
    addChild(sweeper_);
  }
  configureSweeper();
  const std::uint64_t kind = static_cast<std::uint64_t>(std::min<std::int64_t>(step, 2));
  const auto rule4T = [&](const ImpedanceRangeSetting& s) -> const CalcRule& {
    return kind == 0 ? s.shortRule4T : kind == 1 ? s.openRule4T : s.loadRule4T;
  };
  const auto rule2T = [&](const ImpedanceRangeSetting& s) -> const CalcRule& {
    return kind == 0 ? s.shortRule2T : kind == 1 ? s.openRule2T : s.loadRule2T;
  };
  const auto stepU = static_cast<std::uint64_t>(step);
  const auto needs4T = [&](const ImpedanceRangeSetting& s) { return (step < 2 || stepU == s.loadStep4T) && rule4T(s).empty(); };
  const auto needs2T = [&](const ImpedanceRangeSetting& s) { return (step < 2 || stepU == s.loadStep2T) && rule2T(s).empty(); };
  const bool singleTrace = effectiveMode_ == 8 || currentInputAux_;
  std::uint64_t totalCount = 0;
  if (singleTrace) {
    totalCount = 1;
  } else {
    for (const auto& s : settings) totalCount += needs4T(s) ? 1 : 0;
  }
  if (effectiveMode_ == 16) {
    if (deviceFamily_ == 4)
      for (const auto& s : settings) totalCount += needs2T(s) ? 1 : 0;
    writeInt("imps/0/mode", 0);
  }
  std::uint64_t measured = 0;
  for (std::size_t j = 0; j < settings.size(); ++j) {
    const auto& s = settings[j];
    if (!needs4T(s)) continue;
    if (step == 1 && (effectiveMode_ & 2U) != 0) {
      SetOpenFreqLimits limits(device_, getSession());
      measureCalibrationTrace(step, j, s, twoTerminal, measured, totalCount);
    } else if (deviceFamily_ == 4 && (step == 2 || step == 3) && (effectiveMode_ & 4U) != 0 && !currentInputAux_) {
      InputRangeGuard ranges(device_, getSession());
      measureCalibrationTrace(step, j, s, twoTerminal, measured, totalCount);
    } else {
      measureCalibrationTrace(step, j, s, twoTerminal, measured, totalCount);
      if (singleTrace && step == 2) break;
    }
  }
  if (deviceFamily_ == 4 && effectiveMode_ == 16) {
    VoltageInputOffGuard voltageOff(deviceFamily_, device_, getSession());
    TwoTerminalModeGuard twoTerminalMode(device_, getSession());
    for (std::size_t j = 0; j < settings.size(); ++j)
      if (needs2T(settings[j])) measureCalibrationTrace(step, j, settings[j], true, measured, totalCount);
  }
}

}  // namespace qorvex
