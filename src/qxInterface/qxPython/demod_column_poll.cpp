#include "qxInterface/qxPython/demod_column_poll.hpp"

#include <algorithm>
#include <utility>

#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxPython/py_data.hpp"

namespace qorvex::python {
namespace {
// 128 KiB of records.
constexpr std::size_t kMinColumnSamples = 2048;
// The demodulators of a device.
constexpr std::size_t kFewPaths = 8;
}  // namespace

const qxData<CoreDemodSample>* DemodColumnPoll::takeable(const QxNode* node) {
  const auto* typed = dynamic_cast<const qxData<CoreDemodSample>*>(node);
  if (typed == nullptr || typed->isModuleNode() || typed->chunks.size() != 1) return nullptr;
  return typed;
}

qxData<CoreDemodSample>* DemodColumnPoll::takeable(QxNode* node) {
  return const_cast<qxData<CoreDemodSample>*>(takeable(static_cast<const QxNode*>(node)));
}

void DemodColumnPoll::start(int pollFlags) {
  taken_.clear();
  byNode_.clear();
  // Paths this poll did not bring are forgotten.
  std::erase_if(sizes_, [](const auto& entry) { return !entry.second.polledNow; });
  for (auto& [path, sizes] : sizes_) {
    sizes.last = sizes.now;
    sizes.polledLast = true;
    sizes.polledNow = false;
  }
  enabled_ = (pollFlags & kPollFlagAlign) == 0;
  if (!enabled_) return;
  // Many paths of a few samples a poll each (many slow streams) cost less
  // converted at the end into arrays of their exact size: nine arrays made
  // ahead and cut to size for each of a thousand paths cost more than one
  // more pass over records that are still in the cache.
  const bool manyPaths = sizes_.size() > kFewPaths;
  for (const auto& [path, sizes] : sizes_) {
    const std::size_t size = sizes.last;
    if (manyPaths && size < kMinColumnSamples) continue;
    auto [it, added] = taken_.try_emplace(path, size + size / 4);
    it->second.path = path;
  }
}

void DemodColumnPoll::take(CoreNodeTree::value_type& entry) noexcept {
  // Runs for every event: a poll whose paths all keep their records (many
  // slow streams, or the first poll of new paths) costs nothing more here.
  // A path new to these polls keeps its records this once (converted at the
  // poll's end): making its arrays here would take the lock for every new
  // path, which delays a first poll of many paths. Its size, noted when it is
  // converted, gives the next poll its room, made with the lock at that
  // poll's start.
  if (!enabled_ || taken_.empty()) return;
  const auto it = taken_.find(entry.first);
  if (it == taken_.end()) return;
  qxData<CoreDemodSample>* node = takeable(entry.second.get());
  if (node == nullptr) return;
  auto& records = node->chunks.front()->data;
  Taken& t = it->second;
  if (t.node != nullptr && t.node != node) return;
  t.node = node;
  // Records left where there is no room are taken between slices or at the
  // poll's end.
  if (!t.makeRoom(records.size())) return;
  t.columns.append(records.data(), records.size());
  // Capacity kept: the next event's records land in the same, cached memory.
  records.clear();
  sinkInto(*node, t, entry.first);
}

void DemodColumnPoll::sinkInto(qxData<CoreDemodSample>& node, Taken& t, const std::string& path) noexcept {
  if (node.sampleSink != nullptr) return;
  try {
    sinks_.push_back(path);
  } catch (...) {
    return;  // the events go by the chunk, as before
  }
  node.sampleSink = &t;
}

void DemodColumnPoll::beginSlice(CoreNodeTree& tree) noexcept {
  if (!enabled_) return;
  for (auto& [path, t] : taken_) {
    if (t.node == nullptr) continue;
    const auto it = tree.find(path);
    // Only the very node the columns took from (compared, never followed:
    // the tree may hold another by now).
    if (it == tree.end() || it->second.get() != t.node) continue;
    if (qxData<CoreDemodSample>* node = takeable(it->second.get())) sinkInto(*node, t, path);
  }
}

void DemodColumnPoll::endSlice(CoreNodeTree& tree) noexcept {
  for (const std::string& path : sinks_) {
    const auto it = tree.find(path);
    if (it == tree.end()) continue;
    if (auto* node = dynamic_cast<qxData<CoreDemodSample>*>(it->second.get())) node->sampleSink = nullptr;
  }
  sinks_.clear();
}

bool DemodColumnPoll::Taken::makeRoom(std::size_t count) noexcept {
  // Never grown here (no interpreter lock under the session's): see
  // growBetweenSlices.
  return columns.size() + count <= columns.capacity();
}

void DemodColumnPoll::growBetweenSlices(CoreNodeTree& tree) noexcept {
  if (!enabled_) return;
  for (auto& [path, t] : taken_) {
    if (t.node == nullptr) continue;
    const auto it = tree.find(path);
    if (it == tree.end() || it->second.get() != t.node || takeable(t.node) == nullptr) continue;
    auto& records = t.node->chunks.front()->data;
    const std::size_t held = t.columns.size() + records.size();
    // The next slice may bring as much as the last one did.
    const std::size_t needed = held + (held - std::min(held, t.heldAfterSlice));
    try {
      // Rarely: room grows at least twofold.
      if (needed > t.columns.capacity()) t.columns.reserve(std::max(needed, 2 * t.columns.capacity()));
    } catch (...) {
      continue;  // the records stay in the node, converted at the poll's end
    }
    t.columns.append(records.data(), records.size());
    records.clear();
    t.heldAfterSlice = t.columns.size();
  }
}

void DemodColumnPoll::Taken::appendRecords(const std::uint8_t* records, std::size_t count) noexcept {
  columns.append(records, count);
}

void DemodColumnPoll::Taken::appendSample(const CoreDemodSample& sample) noexcept { columns.append(&sample, 1); }

void DemodColumnPoll::giveBack(CoreNodeTree& tree) {
  for (auto& [path, t] : taken_) {
    if (t.node == nullptr || t.columns.size() == 0) continue;
    const auto it = tree.find(path);
    if (it == tree.end() || it->second.get() != t.node || takeable(t.node) == nullptr) continue;
    auto& records = t.node->chunks.front()->data;
    std::vector<CoreDemodSample> back;
    t.columns.copyTo(back);
    back.insert(back.end(), records.begin(), records.end());
    records.swap(back);
  }
  taken_.clear();
  byNode_.clear();
}

void DemodColumnPoll::keepFor(const CoreNodeTree& tree) noexcept {
  std::erase_if(taken_, [&tree](const auto& entry) {
    if (entry.second.node == nullptr) return false;
    const auto it = tree.find(entry.first);
    return it == tree.end() || it->second.get() != entry.second.node;
  });
  // Made anew from what is left at the next conversion.
  byNode_.clear();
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
  if (it == byNode_.end()) {
    // A node that kept its records: its size gives the next poll its room.
    const auto* typed = takeable(&node);
    if (enabled_ && typed != nullptr) {
      try {
        sizes_[node.path()].note(typed->chunks.front()->data.size());
      } catch (...) {
        // Its size not noted: the next poll converts it at its end again.
      }
    }
    return py::object();
  }
  Taken& t = *it->second;
  // Records no room could be made for follow.
  auto& records = t.node->chunks.front()->data;
  t.columns.reserve(t.columns.size() + records.size());
  t.columns.append(records.data(), records.size());
  records.clear();
  if (t.columns.size() == 0) return py::object();
  // Polls of a steady stream differ by how the events fall into them: the
  // room follows the largest of the last ones, forgetting it slowly.
  PollSizes& sizes = sizes_[t.path];
  const std::size_t last = sizes.polledLast ? sizes.last : 0;
  sizes.note(std::max(t.columns.size(), last - last / 8));
  return demodChunkToPython(*t.node->chunks.front(), t.columns);
}

}  // namespace qorvex::python
