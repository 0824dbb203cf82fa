// The built-in documentation of module parameters: one rules document for
// every module type, read once into node-property rules.
#include "modules/common/module_node_props_text.hpp"

// Generated at build time from module_node_props.xml of this directory.
extern const char qorvex_module_node_props_xml[];
extern const std::size_t qorvex_module_node_props_xml_size;

namespace qorvex {

std::string_view moduleNodePropsText() { return {qorvex_module_node_props_xml, qorvex_module_node_props_xml_size}; }

}  // namespace qorvex
