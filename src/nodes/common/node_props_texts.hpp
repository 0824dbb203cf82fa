#pragma once
// The two rule sets of the library: device and server nodes, and module
// parameters. Each reads a rules file of that name in the working directory
// when one exists, else the text built into the library.
#include "nodes/common/node_props_context.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace qorvex {

inline constexpr const char* nodeRulesFileName = "node_props.xml";
inline constexpr const char* moduleRulesFileName = "module_node_props.xml";

// The built-in rules of device and server nodes.
std::string_view embeddedNodeRulesText();

// Context of the node rules ("node_props.xml" or the built-in text).
std::shared_ptr<GenericNodePropsContext> makeNodeRulesContext();
// Context of the module-parameter rules ("module_node_props.xml" or `text`,
// which the module framework supplies and which must outlive the context).
std::shared_ptr<GenericNodePropsContext> makeModuleRulesContext(std::string_view text);

}  // namespace qorvex
