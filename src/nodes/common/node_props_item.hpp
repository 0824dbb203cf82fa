#pragma once
// The answer of the node-property rules for one path: the chosen rule's
// properties, with the expressions of its custom values evaluated for the path.
#include "nodes/common/node_props_extras.hpp"

#include <boost/regex.hpp>

#include <map>
#include <memory>
#include <string>

namespace qorvex {

class NodePropsContextBase;
struct NodeRule;

struct NodePropsItem {
  NodePropsItem(const NodeRule& rule, std::string key, const NodePropsContextBase& context);
  // `match` refers into `path`: the item stays where it was built.
  NodePropsItem(const NodePropsItem&) = delete;
  NodePropsItem& operator=(const NodePropsItem&) = delete;

  std::string path;
  boost::smatch match;  // empty when the rule's full pattern does not match the whole path
  std::map<std::string, std::string> values;
  std::shared_ptr<NodePropsItemExtrasBase> extras;
};

}  // namespace qorvex
