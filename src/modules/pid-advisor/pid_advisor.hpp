#pragma once
// The PID advisor module ("pidAdvisor"): advises PID gains for a target
// bandwidth on a model of the loop, shows the loop's responses, writes the
// settings to a device's PID or PLL and tunes the gains on the device.
#include "modules/common/basic_core_module.hpp"
#include "modules/pid-advisor/pid_advisor_settings.hpp"
#include "modules/pid-advisor/pid_device_profile.hpp"
#include "modules/pid-advisor/pid_response.hpp"
#include "utils/shared_maker.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

class PidAdvisor final : public BasicCoreModule, public SharedMaker<PidAdvisor> {
public:
  enum State : std::int64_t {
    idle = 0, tuneDue = 1, adviseDue = 2, responseDue = 3, recalculateDue = 4, publishDue = 5, toDeviceDue = 6,
    failed = 7
  };

  PidAdvisor(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
             std::string saveSubFolder);
  ~PidAdvisor() override;

  void onStart() override;
  void loopStep() override;

  // Test seam: longest wait for an error-stream sample while tuning (0: the
  // default of max(2 s, 10 x averaging time)). Set it before execute.
  void setTunerSampleTimeout(std::chrono::milliseconds timeout) { tunerSampleTimeout_ = timeout; }

protected:
  double doProgress() override;
  // A finish also ends a tuning or a calculation under way (the worker only
  // serves the finish between them).
  void doFinish() override;
  void resetState() override { parametersChanged_ = true; }
  void onWorkerFailure(const std::exception_ptr& failure) override;

private:
  bool tune();
  bool advise();
  // `requested`: the user asked for it (a failure is raised, not only logged).
  bool calculateResponse(bool requested);
  void publish();
  void resetRequests();
  bool toDevice();
  void checkDeviceSettings();
  const PidDeviceProfile& loadDeviceProfile();
  std::string devicePath(const std::string& pathTemplate) const;

  void onSettingChanged();
  void onGainChanged(double& member, double (*quantise)(double), const std::shared_ptr<ModuleParamDouble>& param);
  void onDLimitTimeConstantChanged();
  void onTypeChanged();

  std::int64_t state_ = idle;
  std::string deviceTypeName_;
  // The device and controller kind the profile was loaded for: another one
  // loads it afresh at the next use.
  std::string profileDevice_;
  bool profileForPll_ = false;
  bool isTolmFamily_ = false;
  PidDeviceProfile profile_;
  PidAdvisorSettings settings_;
  PidResponse results_;
  bool parametersChanged_ = false;
  bool calculateRequested_ = false;
  bool responseRequested_ = false;
  std::chrono::milliseconds tunerSampleTimeout_{0};

  std::shared_ptr<ModuleParamInt> tfInput_, tfOutput_, tfClosedLoop_;
  std::shared_ptr<ModuleParamString> type_;
  std::shared_ptr<ModuleParamDouble> p_, i_, d_, dLimitTimeConstant_, rate_;
  std::shared_ptr<ModuleParamInt> mode_;
  std::shared_ptr<ModuleParamDouble> targetbw_;
  std::shared_ptr<ModuleParamInt> autobw_, autolimit_;
  std::shared_ptr<ModuleParamDouble> demodTimeConstant_;
  std::shared_ptr<ModuleParamInt> demodOrder_, demodHarmonic_, dutSource_;
  std::shared_ptr<ModuleParamDouble> dutDelay_, dutGain_, dutBw_, dutCenter_, dutDamping_, dutQ_;
  std::shared_ptr<ModuleParamDouble> freqStart_, freqStop_, timeStart_, timeStop_;
  std::shared_ptr<ModuleParamDouble> bw_;
  std::shared_ptr<ModuleParamInt> targetfail_;
  std::shared_ptr<ModuleParamCoreAdvisorWave> bode_, impulse_, step_;
  std::shared_ptr<ModuleParamDouble> pm_, pmfreq_;
  std::shared_ptr<ModuleParamInt> stable_, auto_, calculate_, tune_;
  std::shared_ptr<ModuleParamString> device_;
  std::shared_ptr<ModuleParamInt> index_;
  std::shared_ptr<ModuleParamDouble> progress_;
  std::shared_ptr<ModuleParamInt> advancedMode_, response_, todevice_, tunerMode_;
  std::shared_ptr<ModuleParamDouble> tunerAverageTime_;
};

}  // namespace qorvex
