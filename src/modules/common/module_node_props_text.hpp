#pragma once
// The built-in rules document ("module_node_props.xml") that documents the
// parameters of every module type.
#include <string_view>

namespace qorvex {

std::string_view moduleNodePropsText();

}  // namespace qorvex
