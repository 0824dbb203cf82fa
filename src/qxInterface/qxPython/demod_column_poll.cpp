#include "qxInterface/qxPython/demod_column_poll.hpp"

#include <algorithm>
#include <utility>

#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxPython/py_data.hpp"

namespace qorvex::python {

qxData<CoreDemodSample>* DemodColumnPoll::takeable(QxNode* node) {
  auto* typed = dynamic_cast<qxData<CoreDemodSample>*>(node);
  if (typed == nullptr || typed->isModuleNode() || typed->chunks.size() != 1) return nullptr;
  return typed;
}

void DemodColumnPoll::start(int pollFlags) {
  taken_.clear();
  byNode_.clear();
  lastPollSizes_ = std::exchange(pollSizes_, {});
  enabled_ = (pollFlags & kPollFlagAlign) == 0;
  if (!enabled_) return;
  for (const auto& [path, size] : lastPollSizes_) {
    auto [it, added] = taken_.try_emplace(path, size + size / 4);
    it->second.path = path;
  }
}

void DemodColumnPoll::take(CoreNodeTree::value_type& entry) noexcept {
  if (!enabled_) return;
  const auto it = taken_.find(entry.first);
  if (it == taken_.end()) return;
  Taken& t = it->second;
  qxData<CoreDemodSample>* node = takeable(entry.second.get());
  if (node == nullptr || (t.node != nullptr && t.node != node)) return;
  auto& records = node->chunks.front()->data;
  if (t.columns.size() + records.size() > t.columns.capacity()) return;
  t.columns.append(records.data(), records.size());
  // Capacity kept: the next event's records land in the same, cached memory.
  records.clear();
  t.node = node;
}

void DemodColumnPoll::settle(CoreNodeTree& tree) {
  if (!enabled_) return;
  for (auto& [path, node] : tree) {
    qxData<CoreDemodSample>* typed = takeable(node.get());
    if (typed == nullptr) continue;
    auto [it, added] = taken_.try_emplace(path, 0);
    Taken& t = it->second;
    if (added) t.path = path;
    if (t.node != nullptr && t.node != typed) continue;
    auto& records = typed->chunks.front()->data;
    const std::size_t held = t.columns.size() + records.size();
    if (held > t.columns.capacity()) {
      // Room for one more slice like the last, at least double: the poll
      // may end now, so no room is made before it is needed.
      t.columns.reserve(std::max(held + (held - t.settled), 2 * t.columns.capacity()));
    }
    t.columns.append(records.data(), records.size());
    records.clear();
    t.node = typed;
    t.settled = held;
  }
}

bool DemodColumnPoll::holds(const std::string& path) const {
  const auto it = taken_.find(path);
  return it != taken_.end() && it->second.columns.size() != 0;
}

bool DemodColumnPoll::holdsAny() const {
  return std::any_of(taken_.begin(), taken_.end(), [](const auto& entry) { return entry.second.columns.size() != 0; });
}

py::object DemodColumnPoll::toPython(const QxNode& node) {
  if (byNode_.empty()) {
    for (auto& [path, t] : taken_)
      if (t.node != nullptr) byNode_.emplace(t.node, &t);
  }
  const auto it = byNode_.find(&node);
  if (it == byNode_.end()) return py::object();
  Taken& t = *it->second;
  // What is still in the chunk (a poll that ended between settles) follows.
  auto& records = t.node->chunks.front()->data;
  t.columns.reserve(t.columns.size() + records.size());
  t.columns.append(records.data(), records.size());
  records.clear();
  if (t.columns.size() == 0) return py::object();
  // Polls of a steady stream differ by how the events fall into them: the
  // room follows the largest of the last ones, forgetting it slowly.
  const std::size_t last = lastPollSizes_.contains(t.path) ? lastPollSizes_[t.path] : 0;
  pollSizes_[t.path] = std::max(t.columns.size(), last - last / 8);
  return demodChunkToPython(*t.node->chunks.front(), t.columns);
}

}  // namespace qorvex::python
