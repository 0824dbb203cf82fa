#pragma once
// The two scopes each compile builds: the static scope of the predefined
// constants, and the global scope of the program's own names, which falls
// back to the static one.
#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"

#include <functional>
#include <memory>
#include <string>

namespace qorvex::awg {

class StaticResources : public Resources {
public:
  using DeprecationCallback = std::function<void(const std::string&)>;

  explicit StaticResources(DeprecationCallback callback);

  // Notes reads of DEVICE_SAMPLE_RATE and warns on deprecated constants.
  ResourceEntry* lookup(const std::string& name) override;
  bool deviceSampleRateUsed() const { return deviceSampleRateUsed_; }

private:
  bool deviceSampleRateUsed_ = false;
  DeprecationCallback callback_;
};

class GlobalResources : public Resources {
public:
  // Resets the calling thread's label and register counters and random engine.
  explicit GlobalResources(std::shared_ptr<Resources> fallback);
};

}  // namespace qorvex::awg
