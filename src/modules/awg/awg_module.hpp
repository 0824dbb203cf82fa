#pragma once
// The AWG module ("awgModule"): compiles Cadl programs for the AWG cores of
// an instrument and uploads the ELF images. Setting the source string, the
// start flag or the upload flag queues an action that the module thread
// carries out; `awg/enable` is kept in step with the instrument both ways.
#include "modules/awg/awg_compiler_run.hpp"
#include "modules/awg/awg_device.hpp"
#include "modules/awg/image_buffer.hpp"
#include "modules/common/basic_core_module.hpp"
#include "utils/node_path.hpp"
#include "utils/shared_maker.hpp"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <string>

struct QXEvent;

namespace qorvex {

class AwgModule final : public BasicCoreModule, public SharedMaker<AwgModule> {
public:
  AwgModule(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& directory,
            std::string saveSubFolder);
  ~AwgModule() override;

  void loopStep() override;

  // Test seams: the compiler, the instrument's progress period (50 ms), the
  // readings without rise that end an upload (101) and the largest image.
  void setCompilerMaker(AwgCompilerMaker maker) { compilerMaker_ = std::move(maker); }
  void setUploadPolling(std::chrono::milliseconds period, int stallLimit) {
    progressPeriod_ = period;
    stallLimit_ = stallLimit;
  }
  void setMaxElfSizeOverride(std::uint64_t bytes) { maxElfSizeOverride_ = bytes; }

  // Used by the compile and upload actions.
  void resetStatus(const std::string& message);
  void appendStatus(const std::string& message);
  void setCompileStatus(std::int32_t code);
  boost::filesystem::path awgDirectory() const;
  bool refreshCores(bool report);

protected:
  double doProgress() override;
  void onWorkerFailure(const std::exception_ptr& failure) override;

private:
  void clearWaveformCache();
  void makeDirectories();
  void onSourceString();
  void onCompilerStart();
  void onElfUpload();
  void onDirectoryChange();
  void onDeviceChange();
  void onAwgEnable();
  void followEnableNode();
  std::string enablePathOf(const detail::AwgDevice& device, std::uint64_t index) const;

  bool compile();
  void uploadElf();
  void uploadCores();
  void followLoad(const NodePath& progressPath, std::uint64_t cores, std::uint64_t core);

  std::unique_ptr<QXEvent> eventBuffer_;
  std::int32_t pendingAction_ = 0;
  AwgDeviceAccessor accessor_;
  std::int32_t sequencerType_ = 0;
  bool awgEnable_ = false;
  std::set<std::string> clearedCacheDirs_;
  AwgModuleSettings settings_;
  std::int32_t compileStatus_ = -1;
  // The subscribed enable node; empty when none is subscribed.
  std::string enablePath_;

  AwgCompilerMaker compilerMaker_ = makeAwgCompilerRun;
  std::chrono::milliseconds progressPeriod_{50};
  int stallLimit_ = 101;
  std::uint64_t maxElfSizeOverride_ = 0;
  ImageBuffer imageBuffer_;  // the upload's, reused from image to image

  std::shared_ptr<ModuleParamString> sourceFileParam_;
  std::shared_ptr<ModuleParamString> sourceStringParam_;
  std::shared_ptr<ModuleParamString> waveformsParam_;
  std::shared_ptr<ModuleParamString> statusStringParam_;
  std::shared_ptr<ModuleParamInt> compilerStatusParam_;
  std::shared_ptr<ModuleParamInt> compilerStartParam_;
  std::shared_ptr<ModuleParamInt> compilerUploadParam_;
  std::shared_ptr<ModuleParamString> deviceParam_;
  std::shared_ptr<ModuleParamInt> indexParam_;
  std::shared_ptr<ModuleParamInt> sequencerTypeParam_;
  std::shared_ptr<ModuleParamString> directoryParam_;
  std::shared_ptr<ModuleParamString> elfFileParam_;
  std::shared_ptr<ModuleParamInt> elfUploadParam_;
  std::shared_ptr<ModuleParamInt> elfStatusParam_;
  std::shared_ptr<ModuleParamInt> elfChecksumParam_;
  std::shared_ptr<ModuleParamDouble> progressParam_;
  std::shared_ptr<ModuleParamInt> mdsGroupParam_;
  std::shared_ptr<ModuleParamInt> awgEnableParam_;
};

}  // namespace qorvex
