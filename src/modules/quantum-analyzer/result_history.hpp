#pragma once
// The results of the quantum analyser module: the newest vector received per
// path and, per path, a history of entries holding transformed copies of it.
// Used by the module's worker thread only.
#include "modules/quantum-analyzer/iq_transform.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qorvex {

class EntryNameGenerator;

class ResultHistory {
public:
  using VectorNode = qxData<CoreVectorData>;
  using TimeBaseOf = std::function<double(const std::string& path)>;

  ResultHistory(std::shared_ptr<EntryNameGenerator> names, TimeBaseOf timeBaseOf);

  // Appends a vector event of `path` to its raw node. True when it completed
  // a vector that is new for this path: each path is judged against its own
  // last vector, so a device whose clock lags another's, or restarted, still
  // delivers.
  bool takeEvent(const std::string& path, const QXEvent& event);
  // Adds the newest vector of every path to the history: a vector newer than
  // the path's last entry opens a new entry (finishing the last one); the
  // same vector again (after a transform change) joins the current entry.
  // At most max(1, maxEntries) entries are kept per path, oldest first out.
  void update(const IqTransform& transform, std::int64_t maxEntries, std::uint64_t counter);
  // Empties every history node (the nodes stay).
  void clear();
  // Moves the finished entries into `tree` and copies the current one; when
  // `whole`, hands over the whole history instead.
  void handOver(CoreNodeTree& tree, bool whole);

  // Newest last-vector timestamp seen on any path, in device ticks.
  std::uint64_t lastSeenTimestamp() const noexcept { return lastSeen_; }
  const CoreNodeTree& history() const noexcept { return history_; }

private:
  struct RawPath {
    std::shared_ptr<VectorNode> node;
    std::uint64_t timestamp = 0;  // of the newest vector taken
  };

  std::shared_ptr<VectorNode> makeNode(const std::string& path) const;
  std::shared_ptr<VectorNode> historyNode(const std::string& path);
  std::shared_ptr<ChunkHeader> makeEntryHeader();

  std::shared_ptr<EntryNameGenerator> names_;
  TimeBaseOf timeBaseOf_;
  std::map<std::string, RawPath> raw_;
  CoreNodeTree history_;
  std::uint64_t lastSeen_ = 0;
  ChunkHeader entryHeader_;
  std::chrono::steady_clock::time_point entryHeaderAt_{};
  bool hasEntryHeader_ = false;
};

// A copy of `vector` whose complex-double elements are transformed (in a new
// buffer); vectors of other element types are shared unchanged.
CoreVectorData transformedCopy(const CoreVectorData& vector, const IqTransform& transform);

}  // namespace qorvex
