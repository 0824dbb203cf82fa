#include "api/common/module_types.hpp"

#include <array>
#include <atomic>
#include <mutex>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {
constexpr std::array<const char*, 14> kModuleNames{
    "sweep",       "zoomFFT",         "record",       "pllAdvisor",  "pidAdvisor",
    "deviceSettings", "precompensationAdvisor", "saveEngine", "awgModule", "impedanceModule",
    "multiDeviceSyncModule", "scopeModule", "dataAcquisitionModule", "quantumAnalyzerModule"};

std::once_flag frontendOnce;
std::atomic<int> frontendMark{-1};
}  // namespace

void registerApiFrontend(int frontend) {
  std::call_once(frontendOnce, [frontend] { frontendMark = frontend; });
}

int apiFrontend() { return frontendMark.load(); }

int moduleTypeFromName(const std::string& name, int frontend) {
  for (std::size_t i = 0; i < kModuleNames.size(); ++i) {
    if (name == kModuleNames[i]) return static_cast<int>(i);
  }
  if (name == "trigger" && frontend != kFrontendPython) return 2;
  QX_THROW(QXException("Unknown module type requested (" + name + ")."));
}

std::string moduleTypeName(int type) {
  if (type < 0 || type >= static_cast<int>(kModuleNames.size())) {
    QX_THROW(QXException("Unknown module type requested (" + std::to_string(type) + ")."));
  }
  return kModuleNames[static_cast<std::size_t>(type)];
}

}  // namespace qorvex
