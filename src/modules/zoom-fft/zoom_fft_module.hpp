#pragma once
// The zoom FFT module. This library carries its parameters and save settings;
// the measurement itself is not available yet, so executing it fails with a
// clear error.
#include "modules/common/basic_core_module.hpp"
#include "modules/common/measurement_shell.hpp"
#include "modules/common/module_save.hpp"
#include "utils/shared_maker.hpp"

#include <memory>

namespace qorvex {

class ZoomFFTModule final : public BasicCoreModule, public SharedMaker<ZoomFFTModule> {
public:
  ZoomFFTModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                const std::string& saveDirectory, std::string saveSubFolder);
  // Releases the save helper first.
  ~ZoomFFTModule() override;

  void onStart() override;
  void loopStep() override;

protected:
  double doProgress() override { return 0.0; }
  bool doHasUpdate(std::uint64_t& timestamp) override { return hasChangedSince(timestamp, 0); }
  void resetState() override;
  void doSave(const std::string& fileName) override;

private:
  std::unique_ptr<ModuleSave> save_;
  CoreNodeTree results_;
  DeviceType device_;
};

}  // namespace qorvex
