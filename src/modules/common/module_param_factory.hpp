#pragma once
// Builds module parameters and registers them in a module's parameter map.
// Holds no state of its own: it points into the module.
#include "modules/common/module_param_types.hpp"

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qorvex {

using ModuleParamMap = std::map<std::string, std::shared_ptr<ModuleParam>>;

ModuleParamRange<std::int64_t> makeValueRange(std::int64_t lower, std::int64_t upper,
                                              const char* lowerMessage = nullptr,
                                              const char* upperMessage = nullptr);
ModuleParamRange<double> makeDoubleRange(double lower, double upper, const char* lowerMessage = nullptr,
                                         const char* upperMessage = nullptr);
inline ModuleParamRange<double> unlimitedDoubleRange() {
  return makeDoubleRange(std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeBoolValueRef(bool* member);
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeInt32ValueRef(std::int32_t* member);
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeUInt32ValueRef(std::uint32_t* member);
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeUInt64ValueRef(std::uint64_t* member);
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeInt64ValueRef(std::int64_t* member);
std::unique_ptr<ModuleValueRefBase<double>> makeDoubleValueRef(double* member);
std::unique_ptr<ModuleValueRefBase<std::string>> makeStringValueRef(std::string* member);
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeVoidInt64ValueRef();
std::unique_ptr<ModuleValueRefBase<double>> newVoidDoubleRef();
std::unique_ptr<ModuleValueRefBase<std::string>> makeVoidStringValueRef();

class ModuleParamFactory {
public:
  using Callback = std::function<void()>;
  using IntRef = std::unique_ptr<ModuleValueRefBase<std::int64_t>>;
  using DoubleRef = std::unique_ptr<ModuleValueRefBase<double>>;
  using StringRef = std::unique_ptr<ModuleValueRefBase<std::string>>;

  ModuleParamFactory(ModuleParamMap* params, std::mutex* paramMutex) : params_(params), paramMutex_(paramMutex) {}

  std::shared_ptr<ModuleParamInt> makeIntParam(const std::string& name, ModuleParamRange<std::int64_t> range,
                                               std::int64_t defaultValue, IntRef reference, Callback onChange,
                                               std::uint32_t flags);
  std::shared_ptr<ModuleParamInt> makeIntParamForUInt32(const std::string& name,
                                                        ModuleParamRange<std::int64_t> range,
                                                        std::uint32_t defaultValue, IntRef reference,
                                                        Callback onChange, std::uint32_t flags);
  std::shared_ptr<ModuleParamInt> makeIntParamForInt32(const std::string& name, ModuleParamRange<std::int64_t> range,
                                                       std::int32_t defaultValue, IntRef reference,
                                                       Callback onChange, std::uint32_t flags);
  std::shared_ptr<ModuleParamInt> makeIntParamForBool(const std::string& name, ModuleParamRange<std::int64_t> range,
                                                      bool defaultValue, IntRef reference, Callback onChange,
                                                      std::uint32_t flags);
  std::shared_ptr<ModuleParamDouble> makeDoubleParam(const std::string& name, ModuleParamRange<double> range,
                                                     double defaultValue, DoubleRef reference, Callback onChange,
                                                     std::uint32_t flags);
  std::shared_ptr<ModuleParamString> makeStringParam(const std::string& name, const std::string& defaultValue,
                                                     StringRef reference, Callback onChange, std::uint32_t flags);
  std::shared_ptr<ModuleParamVector<double>> makeDoubleVectorParam(const std::string& name,
                                                                   std::vector<double> defaultValue,
                                                                   Callback onChange, std::uint32_t flags);
  std::shared_ptr<ModuleParamVector<double>> makeVectorParam(
      const std::string& name, std::vector<double> defaultValue,
      std::unique_ptr<ModuleValueRefBase<std::vector<double>>> reference, Callback onChange, std::uint32_t flags);
  std::shared_ptr<ModuleParamCoreAdvisorWave> makeAdvisorWaveParam(const std::string& name, std::uint32_t flags);

  std::shared_ptr<ModuleParamInt> makeUnboundIntParam(const std::string& name, ModuleParamRange<std::int64_t> range,
                                                      std::int64_t defaultValue, std::uint32_t flags);
  std::shared_ptr<ModuleParamDouble> makeUnboundDoubleParam(const std::string& name, ModuleParamRange<double> range,
                                                            double defaultValue, std::uint32_t flags);
  std::shared_ptr<ModuleParamString> makeUnboundStringParam(const std::string& name,
                                                            const std::string& defaultValue, std::uint32_t flags);
  // The binders take their default from the member's current value.
  std::shared_ptr<ModuleParamInt> bindUInt32(const std::string& name, ModuleParamRange<std::int64_t> range,
                                             std::uint32_t* member, std::uint32_t flags);
  std::shared_ptr<ModuleParamInt> bindInt32(const std::string& name, ModuleParamRange<std::int64_t> range,
                                            std::int32_t* member, std::uint32_t flags);
  std::shared_ptr<ModuleParamInt> bindBool(const std::string& name, ModuleParamRange<std::int64_t> range,
                                           bool* member, std::uint32_t flags);
  std::shared_ptr<ModuleParamInt> bindBoolWithCallback(const std::string& name, ModuleParamRange<std::int64_t> range,
                                                       bool* member, Callback onChange, std::uint32_t flags);
  // The parameter shows `defaultValue`; the member keeps its text until the first change.
  std::shared_ptr<ModuleParamString> bindString(const std::string& name, const std::string& defaultValue,
                                                std::string* member, std::uint32_t flags);
  std::shared_ptr<ModuleParamString> bindStringWithCallback(const std::string& name, std::string* member,
                                                            Callback onChange, std::uint32_t flags);
  std::shared_ptr<ModuleParamString> makeStringParamWithCallback(const std::string& name,
                                                                 const std::string& defaultValue,
                                                                 StringRef reference, Callback onChange,
                                                                 std::uint32_t flags);

  // Marks the parameter subscribed and stores it under its path, replacing
  // any parameter of that path.
  void registerParam(const std::shared_ptr<ModuleParam>& param);

private:
  template <class P, class... Args>
  std::shared_ptr<P> make(const std::string& name, std::uint32_t flags, Callback onChange, Args&&... args);

  ModuleParamMap* params_;
  std::mutex* paramMutex_;
};

}  // namespace qorvex
