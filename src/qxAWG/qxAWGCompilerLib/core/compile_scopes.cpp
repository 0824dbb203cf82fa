#include "qxAWG/qxAWGCompilerLib/core/compile_scopes.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

StaticResources::StaticResources(DeprecationCallback callback)
    : Resources("static"), callback_(std::move(callback)) {}

Resources::ResourceEntry* StaticResources::lookup(const std::string& name) {
  if (name == "DEVICE_SAMPLE_RATE") deviceSampleRateUsed_ = true;
  auto* entry = Resources::lookup(name);
  if (entry && callback_ &&
      (name == "AWG_MONITOR_TRIGGER" || name == "AWG_INTEGRATION_TRIGGER" || name == "AWG_INTEGRATION_ARM"))
    callback_(formatMessageArgs(50, name, std::string("'startQA' function")));
  return entry;
}

GlobalResources::GlobalResources(std::shared_ptr<Resources> fallback)
    : Resources("global", nullptr, std::move(fallback)) {
  resetCompileCounters();
}

}  // namespace qorvex::awg
