#include "nodes/common/node_props_texts.hpp"

// Generated at build time from node_props.xml of this directory.
extern const char qorvex_node_props_xml[];
extern const std::size_t qorvex_node_props_xml_size;

namespace qorvex {

std::string_view embeddedNodeRulesText() { return {qorvex_node_props_xml, qorvex_node_props_xml_size}; }

std::shared_ptr<GenericNodePropsContext> makeNodeRulesContext() {
  const auto text = embeddedNodeRulesText();
  return std::make_shared<GenericNodePropsContext>(nodeRulesFileName, text.data(), text.size(), nullptr, nullptr);
}

std::shared_ptr<GenericNodePropsContext> makeModuleRulesContext(std::string_view text) {
  return std::make_shared<GenericNodePropsContext>(moduleRulesFileName, text.data(), text.size(), nullptr, nullptr);
}

}  // namespace qorvex
