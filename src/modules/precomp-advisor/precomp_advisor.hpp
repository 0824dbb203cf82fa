#pragma once
// The precompensation advisor: shows what the digital precompensation
// filters of a waveform generator output (eight exponential stages, a
// high-pass and a bounce compensation, a FIR) do to a test wave. Every
// parameter change recomputes the initial, forward (as the hardware runs the
// stages) and backward (the exact inverse of each stage) waves at once, on
// the module thread; the run step follows the device's sample clock and, for
// generator waves, its waveform descriptors.
#include "modules/common/basic_core_module.hpp"
#include "modules/precomp-advisor/precomp_stages.hpp"
#include "utils/path/path_substitutions.hpp"
#include "utils/shared_maker.hpp"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class PrecompAdvisor final : public BasicCoreModule, public SharedMaker<PrecompAdvisor> {
public:
  PrecompAdvisor(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
                 std::string saveSubFolder);

  void onStart() override;
  void loopStep() override;

protected:
  double doProgress() override { return 0.5; }
  bool doHasUpdate(std::uint64_t&) override { return true; }

private:
  struct ExponentialParams {
    std::shared_ptr<ModuleParamInt> enable;
    std::shared_ptr<ModuleParamDouble> timeConstant;
    std::shared_ptr<ModuleParamDouble> amplitude;
  };

  void makeParams();

  // On-change handlers.
  void onStageEnableChanged();
  void onExponentialChanged();
  void onHighpassChanged();
  void onBounceChanged();
  void onFirCoefficientsChanged();
  void onLatencyEnableChanged();
  void onSamplingFreqChanged();
  void onDeviceChanged();
  // Rethrows a failed sample-clock subscription with what a device lacking it
  // is and which types have it; returns when the device is of a suitable type.
  void explainUnsuitableDevice(const QXException& e);

  // Filter model.
  void recompute();
  void computeWaves();
  precomp::StageSettings stageSettings() const;
  void updateLatency();
  void applyLatencyToForwardWave();
  double fs() const { return samplingFreq_->getDouble(); }

  // Source waves.
  void onSourceChanged();
  void onAwgIndexChanged();
  void onWaveIndexChanged();
  void clampWaveLength();
  void makeStepWave();
  void makeImpulseWave();
  bool resampleInputVector();
  void requestAwgDescriptors();
  void processAwgDescriptors(const CoreNodeTree& polled);
  void loadAwgWave(std::uint32_t channels, bool markers);
  void makeAwgInitialWave();
  void publishInitialWave(std::vector<double> grid, std::vector<double> x);
  // The sample clock of the device, when a poll brought it.
  void followSampleClock(const CoreNodeTree& polled);
  void updatePathSubstitutions();

  const std::map<std::string, std::int32_t> latencyTable_;
  std::vector<double> awgWave_;
  PathSubstitutions pathSubstitutions_;

  std::array<ExponentialParams, 8> exponentials_;
  std::shared_ptr<ModuleParamInt> highpassEnable_;
  std::shared_ptr<ModuleParamDouble> highpassTimeConstant_;
  std::shared_ptr<ModuleParamInt> bounceEnable_;
  std::shared_ptr<ModuleParamDouble> bounceDelay_;
  std::shared_ptr<ModuleParamDouble> bounceAmplitude_;
  std::shared_ptr<ModuleParamInt> firEnable_;
  std::shared_ptr<ModuleParamVector<double>> firCoefficients_;
  std::shared_ptr<ModuleParamVector<double>> inputVector_;
  std::shared_ptr<ModuleParamDouble> inputSamplingFreq_;
  std::shared_ptr<ModuleParamDouble> inputDelay_;
  std::shared_ptr<ModuleParamDouble> inputGain_;
  std::shared_ptr<ModuleParamDouble> inputOffset_;
  std::shared_ptr<ModuleParamString> statusString_;
  std::shared_ptr<ModuleParamInt> waveLength_;
  std::shared_ptr<ModuleParamInt> source_;
  std::shared_ptr<ModuleParamInt> awgIndex_;
  std::shared_ptr<ModuleParamInt> waveIndex_;
  std::shared_ptr<ModuleParamCoreAdvisorWave> initialWave_;
  std::shared_ptr<ModuleParamCoreAdvisorWave> forwardWave_;
  std::shared_ptr<ModuleParamCoreAdvisorWave> backwardWave_;
  std::shared_ptr<ModuleParamInt> latencyEnable_;
  std::shared_ptr<ModuleParamDouble> latencyValue_;
  std::shared_ptr<ModuleParamDouble> samplingFreq_;
  std::shared_ptr<ModuleParamString> device_;
};

}  // namespace qorvex
