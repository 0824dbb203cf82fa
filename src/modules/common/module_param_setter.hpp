#pragma once
// A user's set of a module parameter, queued on the user's thread and run on
// the module's thread: the parameter's kind decides whether the value is
// applied (converted where the kinds are compatible) or refused with a
// QXTypeMismatchException.
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "threading/task.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class ModuleParam;

std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, double value);
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, std::int64_t value);
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, std::string value);
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param,
                                                       std::complex<double> value);
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, CoreVectorData value);

// The elements of vector data as T: integers by value (low bits when
// narrower), signed characters sign-extended, floating values truncated
// toward zero; complex and unknown element types give an empty vector.
template <class T>
std::vector<T> convertVectorData(const CoreVectorData& data);

}  // namespace qorvex
