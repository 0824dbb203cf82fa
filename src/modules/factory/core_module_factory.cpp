#include "modules/factory/core_module_factory.hpp"

#include "modules/awg/awg_module.hpp"
#include "modules/daq/data_acquisition_module.hpp"
#include "modules/device-settings-save/device_settings_save.hpp"
#include "modules/factory/core_module_type.hpp"
#include "modules/pid-advisor/pid_advisor.hpp"
#include "modules/impedance/impedance_module.hpp"
#include "modules/multi-device-sync/multi_device_sync_module.hpp"
#include "modules/pll-advisor/pll_advisor.hpp"
#include "modules/precomp-advisor/precomp_advisor.hpp"
#include "modules/quantum-analyzer/quantum_analyzer_module.hpp"
#include "modules/recorder/recorder_module.hpp"
#include "modules/save-engine/save_engine.hpp"
#include "modules/scope/scope_module.hpp"
#include "modules/sweeper/sweeper.hpp"
#include "modules/zoom-fft/zoom_fft_module.hpp"
#include "utils/exception/qx_exception.hpp"

#include <limits>

namespace qorvex {

namespace {

template <class M>
std::shared_ptr<CoreModule> started(std::shared_ptr<M> module) {
  module->start();
  return module;
}

}  // namespace

std::shared_ptr<CoreModule> createCoreModule(std::uint32_t type, threading::ExceptionCarrier& carrier,
                                             ClientSession& session, const std::string& saveDirectory,
                                             const std::string& saveSubFolder) {
  switch (type) {
    case sweepModuleType:
      return started(Sweeper::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case zoomFFTModuleType:
      return started(ZoomFFTModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case pllAdvisorModuleType:
      return started(PllAdvisor::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case pidAdvisorModuleType:
      return started(PidAdvisor::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case recorderModuleType:
      return createRecorderModule(carrier, session, 0.0, 1, saveDirectory, saveSubFolder);
    case scopeModuleType:
      return started(ScopeModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case dataAcquisitionModuleType:
      return started(DataAcquisitionModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case precompensationAdvisorModuleType:
      return started(PrecompAdvisor::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case deviceSettingsModuleType:
      return started(DeviceSettingsSave::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case impedanceModuleType:
      return started(ImpedanceModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case multiDeviceSyncModuleType:
      return started(MultiDeviceSyncModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case saveEngineModuleType:
      return started(SaveEngine::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case awgModuleType:
      return started(AwgModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    case quantumAnalyzerModuleType:
      return started(QuantumAnalyzerModule::makeShared(carrier, session, saveDirectory, saveSubFolder));
    default:
      break;
  }
  if (type >= moduleTypeCount) throwUnknownModule(std::to_string(type));
  QX_THROW(QXException("The " + moduleTypeName(static_cast<int>(type)) + " module is not available in this library."));
}

std::shared_ptr<CoreModule> createRecorderModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                                 double bufferSize, std::uint32_t flags,
                                                 const std::string& saveDirectory, const std::string& saveSubFolder) {
  return started(RecorderModule::makeShared(carrier, session, bufferSize, flags, saveDirectory, saveSubFolder));
}

std::shared_ptr<SessionModule> CoreModuleFactory::createModule(int type, threading::ExceptionCarrier& carrier,
                                                               ClientSession& session,
                                                               const std::string& saveDirectory,
                                                               const std::string& saveSubFolder) {
  if (type < 0) throwUnknownModule(std::to_string(type));
  return createCoreModule(static_cast<std::uint32_t>(type), carrier, session, saveDirectory, saveSubFolder);
}

std::shared_ptr<SessionModule> CoreModuleFactory::createRecorderModule(threading::ExceptionCarrier& carrier,
                                                                       ClientSession& session, double bufferSize,
                                                                       std::uint32_t flags,
                                                                       const std::string& saveDirectory,
                                                                       const std::string& saveSubFolder) {
  return qorvex::createRecorderModule(carrier, session, bufferSize, flags, saveDirectory, saveSubFolder);
}

void installCoreModuleFactory() { setSessionModuleFactory(std::make_shared<CoreModuleFactory>()); }

}  // namespace qorvex
