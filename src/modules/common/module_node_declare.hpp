#pragma once
// Declares parameters from a module's static descriptions, unbound: the
// module reads their values through the returned parameters.
#include "modules/common/module_node.hpp"
#include "modules/common/module_param_factory.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

inline void declareUnbound(ModuleParamFactory& factory, const std::vector<ModuleNode<std::int64_t>>& nodes) {
  for (const auto& n : nodes) factory.makeUnboundIntParam(n.name, n.range, n.defaultValue, n.flags);
}

inline void declareUnbound(ModuleParamFactory& factory, const std::vector<ModuleNode<double>>& nodes) {
  for (const auto& n : nodes) factory.makeUnboundDoubleParam(n.name, n.range, n.defaultValue, n.flags);
}

inline void declareUnbound(ModuleParamFactory& factory, const std::vector<ModuleNode<std::string>>& nodes) {
  for (const auto& n : nodes) factory.makeUnboundStringParam(n.name, n.defaultValue, n.flags);
}

}  // namespace qorvex
