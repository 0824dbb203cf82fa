#include "nodes/common/node_props_item.hpp"

#include "nodes/common/custom_value_evaluator.hpp"
#include "nodes/common/node_props_context.hpp"
#include "nodes/common/node_rule.hpp"

#include <utility>

namespace qorvex {

NodePropsItem::NodePropsItem(const NodeRule& rule, std::string key, const NodePropsContextBase& context)
    : path(std::move(key)) {
  boost::smatch found;
  if (!rule.fullPattern.empty() && boost::regex_match(path, found, rule.fullPattern)) match = found;
  values = detail::evaluateCustomValues(rule.customValues, match);
  // Custom values take precedence over the plain properties.
  values.insert(rule.values.begin(), rule.values.end());
  extras = context.createItemExtras(rule, path, match);
}

}  // namespace qorvex
