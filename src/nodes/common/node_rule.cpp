#include "nodes/common/node_rule.hpp"

#include "nodes/common/node_props_context.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

namespace qorvex {

std::vector<std::string> splitRulePath(const std::string& path) {
  std::vector<std::string> pieces;
  boost::split(pieces, path, [](char c) { return c == '/'; }, boost::token_compress_on);
  if (!pieces.empty() && pieces.front().empty()) pieces.erase(pieces.begin());
  return pieces;
}

NodeRule NodeRule::build(const NodePropsContextBase& context, std::int64_t level,
                         const boost::property_tree::ptree& element) {
  NodeRule rule;
  rule.level = level;
  rule.extras = context.createRuleExtras();

  const auto matchText = element.get<std::string>("<xmlattr>.match", noMatch);
  const auto pieces = splitRulePath(matchText);
  if (static_cast<std::int64_t>(pieces.size()) > level) {
    rule.levelPattern = boost::regex(pieces[static_cast<std::size_t>(level)], boost::regex::perl);
    rule.fullPattern = boost::regex(matchText, boost::regex::perl);
  }

  for (const auto& [name, child] : element) {
    if (name == "branchRule" || name == "leafRule") {
      rule.children.push_back(build(context, level + 1, child));
    } else if (rule.extras->isCustomElement(name)) {
      rule.customValues[name] = child.data();
    } else {
      rule.extras->handleElement(name, child, rule.values);
    }
  }
  return rule;
}

bool NodeRule::match(const std::vector<std::string>& pieces, const NodeRule*& chosen) const {
  if (level < 0 || static_cast<std::size_t>(level) >= pieces.size()) return false;
  // A rule without patterns takes no part in matching.
  if (levelPattern.empty()) return false;
  if (!boost::regex_match(pieces[static_cast<std::size_t>(level)], levelPattern)) return false;
  if (static_cast<std::size_t>(level) + 1 == pieces.size()) {
    chosen = this;
    return true;
  }
  for (const auto& child : children) {
    if (child.match(pieces, chosen)) return true;
  }
  return false;
}

}  // namespace qorvex
