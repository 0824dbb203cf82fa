#pragma once
// One rule of the node-property rules: the pattern of its path level, the
// whole-path pattern whose groups feed expressions, the node's properties
// and the nested rules of deeper levels.
#include "nodes/common/node_props_extras.hpp"

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class NodePropsContextBase;

struct NodeRule {
  // Matches no path; stands for absent patterns in the rules text.
  static constexpr const char* noMatch = "$-NO-MATCH-";

  std::int64_t level = 0;
  boost::regex levelPattern;  // empty when the match text has no segment for this level
  boost::regex fullPattern;
  std::map<std::string, std::string> customValues;
  std::map<std::string, std::string> values;
  std::shared_ptr<NodeRuleExtrasBase> extras;
  std::vector<NodeRule> children;

  // Builds the rule of `element` at `level` with its nested rules. Raises on
  // an invalid pattern or option value.
  static NodeRule build(const NodePropsContextBase& context, std::int64_t level,
                        const boost::property_tree::ptree& element);

  // True when this rule or one of its descendants matches all `pieces`;
  // `chosen` then points to the rule whose depth equals their number.
  bool match(const std::vector<std::string>& pieces, const NodeRule*& chosen) const;
};

// A path or match text split at "/" (runs of "/" count as one), without the
// empty piece before a leading "/"; a trailing "/" leaves an empty last piece.
std::vector<std::string> splitRulePath(const std::string& path);

}  // namespace qorvex
