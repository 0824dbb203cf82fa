#include "nodes/common/node_props.hpp"

#include "logging/logger.hpp"

#include <utility>

namespace qorvex {

namespace pt = boost::property_tree;

NodeProps::NodeProps(std::shared_ptr<NodePropsContextBase> context) : context_(std::move(context)) {
  defaultRule_.levelPattern = boost::regex(NodeRule::noMatch, boost::regex::perl);
  defaultRule_.fullPattern = defaultRule_.levelPattern;

  pt::ptree tree;
  context_->load(tree);
  buildRules(tree);
}

void NodeProps::buildRules(const pt::ptree& tree) {
  try {
    const auto& root = tree.get_child(pt::ptree::path_type(context_->rootNodeName(), '.'));
    for (const auto& [name, element] : root) {
      if (name == "defaultNodeRule") {
        defaultRule_ = NodeRule::build(*context_, 0, element);
      } else if (name == "branchRule" || name == "leafRule") {
        rules_.push_back(NodeRule::build(*context_, 0, element));
      }
    }
  } catch (...) {
    // Keep what was built so far; queries of the rest get the default rule.
    QX_LOG(warning) << "Can't parse node properties data - node properties will not be available.";
  }
}

NodeProps::NodeProps(const NodeProps& other)
    : context_(other.context_), rules_(other.rules_), defaultRule_(other.defaultRule_) {
  std::lock_guard lock(other.mutex_);
  preprocessors_ = other.preprocessors_;
  items_ = other.items_;
}

NodeProps& NodeProps::operator=(const NodeProps& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  context_ = other.context_;
  rules_ = other.rules_;
  defaultRule_ = other.defaultRule_;
  preprocessors_ = other.preprocessors_;
  items_ = other.items_;
  return *this;
}

const NodePropsItem& NodeProps::getItem(const std::string& path) const { return lookupItem(path, true); }

const NodePropsItem& NodeProps::lookupItem(const std::string& path, bool reportMissing) const {
  const auto key = context_->mapPath(path);
  // One lock over lookup and build: a path is matched and reported once,
  // however many threads ask for it at the same time.
  std::lock_guard lock(mutex_);
  if (const auto found = items_.find(key); found != items_.end()) return *found->second;

  const auto pieces = splitRulePath(key);
  const NodeRule* chosen = nullptr;
  for (const auto& rule : rules_) {
    if (rule.match(pieces, chosen)) break;
    chosen = nullptr;
  }
  if (chosen == nullptr) {
    if (reportMissing) context_->reportMissingEntry(key);
    chosen = &defaultRule_;
  }
  auto item = std::make_shared<NodePropsItem>(*chosen, key, *context_);
  const auto& stored = *items_.emplace(key, std::move(item)).first->second;
  return stored;
}

}  // namespace qorvex
