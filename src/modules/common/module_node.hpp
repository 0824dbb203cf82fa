#pragma once
// Static description of one module parameter: name (without the leading
// "/", lower case), range, default and flags. Modules keep these as tables
// and declare their parameters from them.
#include "modules/common/module_param.hpp"

#include <cstdint>
#include <string>

namespace qorvex {

template <class T>
struct ModuleNode {
  std::string name;
  ModuleParamRange<T> range;
  T defaultValue;
  std::uint32_t flags;
};

template <>
struct ModuleNode<std::string> {
  std::string name;
  std::string defaultValue;
  std::uint32_t flags;
};

}  // namespace qorvex
