#pragma once
// The impedance module ("impedanceModule"): runs the user compensation of an
// instrument's impedance analyser (short, open and load measured through an
// internal frequency sweep), checks and keeps the result as calibration
// data, transfers it to the instrument and saves or loads it as a ".cal"
// file.
#include "modules/common/basic_core_module.hpp"
#include "modules/impedance/impedance_calibration.hpp"
#include "modules/impedance/impedance_messages.hpp"
#include "modules/impedance/impedance_range_settings.hpp"
#include "modules/impedance/impedance_validation.hpp"
#include "utils/shared_maker.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qorvex {


class ImpedanceModule final : public BasicCoreModule, public SharedMaker<ImpedanceModule> {
public:
  ImpedanceModule(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
                  std::string saveSubFolder);
  ~ImpedanceModule() override;

  void onStart() override;
  void holdForWorker(std::shared_ptr<ClientSession> session,
                     std::shared_ptr<threading::ExceptionCarrier> carrier) override;
  void loopStep() override;

  // Test seam for the module's fixed waits (instrument settling before a
  // sweep and after amplifier changes, sweep polls); the default sleeps.
  void setWaitHook(std::function<void(std::chrono::milliseconds)> hook) { wait_ = std::move(hook); }

  static std::int64_t expectedStatus(std::uint32_t mode, bool highImpedanceLoad);

protected:
  double doProgress() override { return progress_.load(); }

private:
  enum CommandState : int {
    idle = 0,
    internalRequested = 1,
    internalDone = 2,
    userRequested = 3,
    userDone = 4,
    transferRequested = 5,
    transferDone = 6,
    saveRequested = 7,
    saveDone = 8,
    loadRequested = 9,
    loadDone = 10,
    failed = 11,
  };

  // Parameters and their on-change actions.
  void declareParameters();
  void modeUpdate();
  void loadChanged(int index);

  // Family setup.
  void deviceChanged();
  void buildRangeSettings();
  void applyFrequencyRange();
  void sweepSettingsChanged();
  void refreshInputConfiguration();
  const RangeSettings& rangeSettingsInUse() const;

  // Run loop.
  void compensationPass();
  void beginCompensation();
  std::int64_t nextStep() const;
  void publishMessages(bool withProgress);
  void refuseCalibrationWhileStopped();
  void addMessage(std::int32_t kind, const std::string& text) { messages_.add(kind, text); }

  // Compensation step.
  bool compensationStep(std::int64_t step);
  void runCompensationPasses(std::int64_t step);
  void takeSnapshot();
  bool checkSettingsUnchanged(bool restore);
  void configureSweeper();

  // Trace measurement.
  void measureCalibrationTrace(std::int64_t step, std::size_t traceIndex, const ImpedanceRangeSetting& setting,
                               bool twoTerminal, std::uint64_t& measuredCount, std::uint64_t totalCount);
  double applyRangeSetting(const ImpedanceRangeSetting& setting, double r);
  std::complex<double> stepReference(std::int64_t step) const;
  void waitFor(std::chrono::milliseconds duration);

  // Transfer and files.
  bool transferToDevice();
  bool transferCalibrationData(const std::vector<std::uint8_t>& image, bool internal);
  bool saveUserCompensation();
  bool loadUserCompensation();
  bool readUserCompensationText(std::string& text);

  std::string devicePath(const std::string& relative) const;
  std::int64_t readInt(const std::string& relative);
  double readDouble(const std::string& relative);
  void writeInt(const std::string& relative, std::int64_t value);
  void writeDouble(const std::string& relative, double value);

  std::unique_ptr<ClientSession> sweeperSession_;
  std::shared_ptr<CoreModule> sweeper_;
  std::function<void(std::chrono::milliseconds)> wait_;
  bool sweeperConfigured_ = false;

  int commandState_ = idle;
  std::uint64_t status_ = 0;
  std::uint32_t effectiveMode_ = 0;
  std::atomic<double> progress_{0.0};
  double reportedProgress_ = -1.0;
  ImpedanceMessages messages_;

  std::string device_;
  bool calibrate_ = false;
  bool toDevice_ = false;
  bool validation_ = true;
  std::int64_t step_ = 0;
  LoadPairs loads_{{{10.0, 0.0}, {100000.0, 0.0}, {1000.0, 0.0}, {1000000.0, 0.0}}};
  double freqStart_ = 1000.0;
  double freqStop_ = 10000.0;
  std::int64_t sampleCount_ = 21;
  std::int32_t precision_ = 0;
  bool highImpedanceLoad_ = false;

  std::uint32_t deviceFamily_ = 0;
  std::string boardRevision_;
  double maxFrequency_ = 1e12;
  double openResistance_ = 1e10;
  double openCapacitance_ = 6.3e-14;
  double extraCapacitance_ = 6.57e-15;
  double shortResistance_ = 0.0;
  std::uint32_t outputChannel_ = 0;
  FamilyRangeTables rangeTables_;
  ComplexList internalOpenReference_;

  std::int32_t voltageInputSelect_ = 0;
  std::int32_t currentInputSelect_ = 0;
  bool currentInputAux_ = false;
  bool voltageInputAux_ = false;
  std::int64_t voltageDemod_ = 2;
  std::int64_t currentDemod_ = 0;
  std::int64_t outputDemod_ = 0;
  std::int64_t outputSelect_ = 0;
  bool voltageInvert_ = false;
  bool currentInvert_ = false;
  std::int64_t lastImpedanceMode_ = 0;
  float lastCurrentRange_ = 0.0F;
  float lastVoltageRange_ = 0.0F;

  // The signal output as it was before the compensation's first step; put
  // back after every step on every way out.
  struct SavedOutput {
    bool saved = false;
    double amplitude = 0.0;
    double range = 1.0;
    std::int64_t enable = 0;
  } savedOutput_;

  std::int64_t snapImpedanceMode_ = 0;
  std::int64_t snapInputRangeAuto_ = 0;
  std::int64_t snapCableLength_ = 0;
  std::int64_t snapInternalCalibEnable_ = 0;
  std::int64_t snapUserCalibEnable_ = 0;
  bool snapVoltageInvert_ = false;
  bool snapCurrentInvert_ = false;
  std::int32_t snapVoltageInputSelect_ = 0;
  std::int32_t snapCurrentInputSelect_ = 0;

  ImpedanceCalibrationData calibrationData_;

  std::shared_ptr<ModuleParamInt> calibrateParam_, stepParam_, modeParam_, statusParam_, openStepParam_,
      highImpedanceParam_, expectedStatusParam_, validationParam_, precisionParam_, toDeviceParam_, saveParam_,
      loadParam_, sampleCountParam_;
  std::shared_ptr<ModuleParamDouble> loadR_[4], loadC_[4], freqStartParam_, freqStopParam_, progressParam_;
  std::shared_ptr<ModuleParamString> deviceParam_, messageParam_, commentParam_, filenameParam_, pathParam_;
};

}  // namespace qorvex
