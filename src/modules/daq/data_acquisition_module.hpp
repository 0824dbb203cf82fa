#pragma once
// The data acquisition module. This library carries its parameters, its
// save settings and its workers; the measurement itself is not available
// yet, so executing it fails with a clear error.
#include "modules/common/basic_core_module.hpp"
#include "modules/common/measurement_shell.hpp"
#include "modules/common/module_save.hpp"
#include "utils/shared_maker.hpp"

#include <memory>

namespace qorvex {

class DataAcquisitionModule final : public BasicCoreModule, public SharedMaker<DataAcquisitionModule> {
public:
  DataAcquisitionModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                        const std::string& saveDirectory, std::string saveSubFolder);
  // Joins the FFT worker, then releases the save helper, then the rest.
  ~DataAcquisitionModule() override;

  void onStart() override;
  void loopStep() override;

protected:
  double doProgress() override { return 0.0; }
  bool doHasUpdate(std::uint64_t& timestamp) override { return hasChangedSince(timestamp, 0); }
  void resetState() override;
  void doSave(const std::string& fileName) override;

private:
  std::unique_ptr<ModuleSave> save_;
  std::shared_ptr<IdleWorker> fftWorker_;
  CoreNodeTree results_;
  DeviceType device_;
};

}  // namespace qorvex
