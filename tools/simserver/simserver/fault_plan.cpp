#include "simserver/fault_plan.hpp"

#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

void FaultPlan::add(FaultRule rule) {
  rule.path = NodeTree::normalize(rule.path);
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<FaultRule> FaultPlan::take(std::uint16_t requestType, const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string normalized = NodeTree::normalize(path);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->requestType != 0 && it->requestType != requestType) continue;
    if (!it->path.empty() && it->path != normalized) continue;
    FaultRule rule = *it;
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    return rule;
  }
  return std::nullopt;
}

}  // namespace qorvex::simserver
