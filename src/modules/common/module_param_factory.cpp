#include "modules/common/module_param_factory.hpp"

namespace qorvex {

ModuleParamRange<std::int64_t> makeValueRange(std::int64_t lower, std::int64_t upper, const char* lowerMessage,
                                              const char* upperMessage) {
  return {lower, upper, lowerMessage, upperMessage};
}

ModuleParamRange<double> makeDoubleRange(double lower, double upper, const char* lowerMessage,
                                         const char* upperMessage) {
  return {lower, upper, lowerMessage, upperMessage};
}

std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeBoolValueRef(bool* member) {
  return std::make_unique<ModuleValueIntRef<bool>>(member);
}
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeInt32ValueRef(std::int32_t* member) {
  return std::make_unique<ModuleValueIntRef<int>>(member);
}
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeUInt32ValueRef(std::uint32_t* member) {
  return std::make_unique<ModuleValueIntRef<unsigned int>>(member);
}
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeUInt64ValueRef(std::uint64_t* member) {
  return std::make_unique<ModuleValueIntRef<std::uint64_t>>(member);
}
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeInt64ValueRef(std::int64_t* member) {
  return std::make_unique<ModuleValueIntRef<std::int64_t>>(member);
}
std::unique_ptr<ModuleValueRefBase<double>> makeDoubleValueRef(double* member) {
  return std::make_unique<ModuleValueRef<double>>(member);
}
std::unique_ptr<ModuleValueRefBase<std::string>> makeStringValueRef(std::string* member) {
  return std::make_unique<ModuleValueRef<std::string>>(member);
}
std::unique_ptr<ModuleValueRefBase<std::int64_t>> makeVoidInt64ValueRef() {
  return std::make_unique<ModuleValueRefVoid<std::int64_t>>();
}
std::unique_ptr<ModuleValueRefBase<double>> newVoidDoubleRef() {
  return std::make_unique<ModuleValueRefVoid<double>>();
}
std::unique_ptr<ModuleValueRefBase<std::string>> makeVoidStringValueRef() {
  return std::make_unique<ModuleValueRefVoid<std::string>>();
}

template <class P, class... Args>
std::shared_ptr<P> ModuleParamFactory::make(const std::string& name, std::uint32_t flags, Callback onChange,
                                            Args&&... args) {
  auto param = std::make_shared<P>(paramMutex_, "/" + name, flags, std::move(onChange), std::forward<Args>(args)...);
  registerParam(param);
  return param;
}

void ModuleParamFactory::registerParam(const std::shared_ptr<ModuleParam>& param) {
  param->setSubscribed();
  (*params_)[param->path()] = param;
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::makeIntParam(const std::string& name,
                                                                 ModuleParamRange<std::int64_t> range,
                                                                 std::int64_t defaultValue, IntRef reference,
                                                                 Callback onChange, std::uint32_t flags) {
  return make<ModuleParamInt>(name, flags, std::move(onChange), defaultValue, std::move(reference), range);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::makeIntParamForUInt32(const std::string& name,
                                                                          ModuleParamRange<std::int64_t> range,
                                                                          std::uint32_t defaultValue,
                                                                          IntRef reference, Callback onChange,
                                                                          std::uint32_t flags) {
  return makeIntParam(name, range, static_cast<std::int64_t>(defaultValue), std::move(reference),
                      std::move(onChange), flags);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::makeIntParamForInt32(const std::string& name,
                                                                         ModuleParamRange<std::int64_t> range,
                                                                         std::int32_t defaultValue, IntRef reference,
                                                                         Callback onChange, std::uint32_t flags) {
  return makeIntParam(name, range, static_cast<std::int64_t>(defaultValue), std::move(reference),
                      std::move(onChange), flags);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::makeIntParamForBool(const std::string& name,
                                                                        ModuleParamRange<std::int64_t> range,
                                                                        bool defaultValue, IntRef reference,
                                                                        Callback onChange, std::uint32_t flags) {
  return makeIntParam(name, range, defaultValue ? 1 : 0, std::move(reference), std::move(onChange), flags);
}

std::shared_ptr<ModuleParamDouble> ModuleParamFactory::makeDoubleParam(const std::string& name,
                                                                       ModuleParamRange<double> range,
                                                                       double defaultValue, DoubleRef reference,
                                                                       Callback onChange, std::uint32_t flags) {
  return make<ModuleParamDouble>(name, flags, std::move(onChange), defaultValue, std::move(reference), range);
}

std::shared_ptr<ModuleParamString> ModuleParamFactory::makeStringParam(const std::string& name,
                                                                       const std::string& defaultValue,
                                                                       StringRef reference, Callback onChange,
                                                                       std::uint32_t flags) {
  return make<ModuleParamString>(name, flags, std::move(onChange), defaultValue, std::move(reference));
}

std::shared_ptr<ModuleParamVector<double>> ModuleParamFactory::makeDoubleVectorParam(const std::string& name,
                                                                                     std::vector<double> defaultValue,
                                                                                     Callback onChange,
                                                                                     std::uint32_t flags) {
  return make<ModuleParamVector<double>>(name, flags, std::move(onChange), std::move(defaultValue),
                                         std::make_unique<ModuleValueRefVoid<std::vector<double>>>());
}

std::shared_ptr<ModuleParamVector<double>> ModuleParamFactory::makeVectorParam(
    const std::string& name, std::vector<double> defaultValue,
    std::unique_ptr<ModuleValueRefBase<std::vector<double>>> reference, Callback onChange, std::uint32_t flags) {
  return make<ModuleParamVector<double>>(name, flags, std::move(onChange), std::move(defaultValue),
                                         std::move(reference));
}

std::shared_ptr<ModuleParamCoreAdvisorWave> ModuleParamFactory::makeAdvisorWaveParam(const std::string& name,
                                                                                     std::uint32_t flags) {
  auto param = std::make_shared<ModuleParamCoreAdvisorWave>(paramMutex_, "/" + name, flags);
  registerParam(param);
  return param;
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::makeUnboundIntParam(const std::string& name,
                                                                        ModuleParamRange<std::int64_t> range,
                                                                        std::int64_t defaultValue,
                                                                        std::uint32_t flags) {
  return makeIntParam(name, range, defaultValue, makeVoidInt64ValueRef(), nullptr, flags);
}

std::shared_ptr<ModuleParamDouble> ModuleParamFactory::makeUnboundDoubleParam(const std::string& name,
                                                                              ModuleParamRange<double> range,
                                                                              double defaultValue,
                                                                              std::uint32_t flags) {
  return makeDoubleParam(name, range, defaultValue, newVoidDoubleRef(), nullptr, flags);
}

std::shared_ptr<ModuleParamString> ModuleParamFactory::makeUnboundStringParam(const std::string& name,
                                                                              const std::string& defaultValue,
                                                                              std::uint32_t flags) {
  return makeStringParam(name, defaultValue, makeVoidStringValueRef(), nullptr, flags);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::bindUInt32(const std::string& name,
                                                               ModuleParamRange<std::int64_t> range,
                                                               std::uint32_t* member, std::uint32_t flags) {
  return makeIntParamForUInt32(name, range, *member, makeUInt32ValueRef(member), nullptr, flags);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::bindInt32(const std::string& name,
                                                              ModuleParamRange<std::int64_t> range,
                                                              std::int32_t* member, std::uint32_t flags) {
  return makeIntParamForInt32(name, range, *member, makeInt32ValueRef(member), nullptr, flags);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::bindBool(const std::string& name,
                                                             ModuleParamRange<std::int64_t> range, bool* member,
                                                             std::uint32_t flags) {
  return makeIntParamForBool(name, range, *member, makeBoolValueRef(member), nullptr, flags);
}

std::shared_ptr<ModuleParamInt> ModuleParamFactory::bindBoolWithCallback(const std::string& name,
                                                                         ModuleParamRange<std::int64_t> range,
                                                                         bool* member, Callback onChange,
                                                                         std::uint32_t flags) {
  return makeIntParamForBool(name, range, *member, makeBoolValueRef(member), std::move(onChange), flags);
}

std::shared_ptr<ModuleParamString> ModuleParamFactory::bindString(const std::string& name,
                                                                  const std::string& defaultValue,
                                                                  std::string* member, std::uint32_t flags) {
  return makeStringParam(name, defaultValue, makeStringValueRef(member), nullptr, flags);
}

std::shared_ptr<ModuleParamString> ModuleParamFactory::bindStringWithCallback(const std::string& name,
                                                                              std::string* member,
                                                                              Callback onChange,
                                                                              std::uint32_t flags) {
  const std::string current = *member;
  return makeStringParam(name, current, makeStringValueRef(member), std::move(onChange), flags);
}

std::shared_ptr<ModuleParamString> ModuleParamFactory::makeStringParamWithCallback(const std::string& name,
                                                                                   const std::string& defaultValue,
                                                                                   StringRef reference,
                                                                                   Callback onChange,
                                                                                   std::uint32_t flags) {
  return makeStringParam(name, defaultValue, std::move(reference), std::move(onChange), flags);
}

}  // namespace qorvex
