#pragma once
// The poll commands a session runs on the caller's thread: one event into
// decoded data, one event into a node of a tree, and a tree filled for a
// recording duration.
#include <cstdint>
#include <functional>
#include <memory>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/waves/device_timestamps.hpp"
#include "qxInterface/qxCore/waves/event_processor_registry.hpp"
#include "qxInterface/qxCore/waves/missing_sample_handler.hpp"
#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"

namespace qorvex {

class PollNodeData;
class PollToNodeTree;
class PollAndAppend;

namespace detail {
class ClientCommandVisitor {
public:
  virtual ~ClientCommandVisitor() = default;
  virtual void visit(PollNodeData& command) = 0;
  virtual void visit(PollToNodeTree& command) = 0;
  virtual void visit(PollAndAppend& command) = 0;
};
}  // namespace detail

class ClientCommand {
public:
  virtual ~ClientCommand() = default;
  virtual void accept(detail::ClientCommandVisitor& visitor) = 0;
};

class PollNodeData final : public ClientCommand {
public:
  explicit PollNodeData(std::uint64_t timeoutMs) : timeout(timeoutMs) {}
  void accept(detail::ClientCommandVisitor& visitor) override { visitor.visit(*this); }
  void run(EventProcessorRegistry& registry) { result = registry.pollNodeData(timeout); }
  std::unique_ptr<NodeData> takeResult() { return std::move(result); }

  std::uint64_t timeout;
  std::unique_ptr<NodeData> result;
};

class PollToNodeTree final : public ClientCommand {
public:
  PollToNodeTree(std::uint64_t timeoutMs, CoreNodeTree& tree, int pollFlags, AsyncRequestTracker* tracker)
      : timeout(timeoutMs), tree(&tree), pollFlags(pollFlags), tracker(tracker) {}
  void accept(detail::ClientCommandVisitor& visitor) override { visitor.visit(*this); }
  // `treePass` counts the runs into trees whose nodes may have changed
  // since the last run (see treeKept).
  void run(PollSession& session, int apiLevel, DeviceTimestampList& devices, MissingSampleHandler& handler,
           EventProcessorRegistry& registry, std::uint64_t treePass);

  std::uint64_t timeout;
  CoreNodeTree* tree;
  int pollFlags;
  AsyncRequestTracker* tracker;
  // The tree is the one the runner's last PollToNodeTree ran into, and
  // nothing but that run changed it since: the nodes found then stand.
  bool treeKept = false;
  // The steady clock in ns the time-out counts from; 0: the run reads it.
  std::uint64_t startNs = 0;
  CoreNodeTree::iterator position{};
  bool inserted = false;
  bool hasResult = false;
};

// Called with a tree entry right after an event was appended to its node, on
// the polling thread; it may take the node's samples out of its chunk (a
// caller that converts them as they come).
using PollAppendObserver = std::function<void(CoreNodeTree::value_type&)>;

class PollAndAppend final : public ClientCommand {
public:
  PollAndAppend(double durationSeconds, std::uint64_t timeoutMs, CoreNodeTree& tree, int pollFlags,
                const PollAppendObserver* observer = nullptr)
      : duration(durationSeconds), timeout(timeoutMs), tree(&tree), pollFlags(pollFlags), observer(observer) {}
  void accept(detail::ClientCommandVisitor& visitor) override { visitor.visit(*this); }
  // Repeats PollToNodeTree through the session until the duration has passed
  // (at least once); returns the clock reading in ns at the end.
  std::uint64_t run(PollSession& session, AsyncRequestTracker* tracker);

  double duration;
  std::uint64_t timeout;
  CoreNodeTree* tree;
  int pollFlags;
  const PollAppendObserver* observer;
};

namespace detail {
// The per-session state the poll commands run with: the processor registry,
// the missing-sample handler (both made on first use) and the device
// timestamps. The session's command processor delegates to it.
class PollCommandRunner final : public ClientCommandVisitor {
public:
  PollCommandRunner(PollSession& session, int apiLevel, AsyncRequestTracker* tracker)
      : session_(&session), apiLevel_(apiLevel), tracker_(tracker) {}

  void visit(PollNodeData& command) override;
  void visit(PollToNodeTree& command) override;
  void visit(PollAndAppend& command) override;

  EventProcessorRegistry& registry();
  MissingSampleHandler& missingSampleHandler();
  DeviceTimestampList& deviceTimestamps() noexcept { return devices_; }
  std::uint64_t lastClockReading() const noexcept { return lastClockReading_; }
  // On disconnect: all per-path state goes.
  void reset();
  // On a new connection: the per-path state and the devices' timestamps go.
  void forgetConnection() {
    reset();
    devices_.clear();
  }
  // On sync: where each stream ended, and the loss state of each path, go
  // with the data the sync dropped; the decoders (a shot part-taken is
  // completed after a sync) stay.
  void forgetStreamEnds() {
    if (handler_) handler_->clear();
  }
  // On unsubscribe.
  void removePaths(const std::vector<std::string>& paths);
  // The stream end the newest node of a lower-cased path started from; null
  // when the path has no record.
  const SampleStreamEnds::End* startedFrom(const std::string& path) const {
    const StreamPathRecord* record = registry_ ? registry_->find(path) : nullptr;
    return record != nullptr ? &record->startedFrom : nullptr;
  }

private:
  PollSession* session_;
  int apiLevel_;
  AsyncRequestTracker* tracker_;
  // Each of these depends on the session's connection: the records hold
  // decoders mid-transfer and places in the handler, the stream ends and the
  // device list; the handler holds each path's last sample; the devices'
  // timestamps are those the server sent. forgetConnection drops them all.
  std::unique_ptr<EventProcessorRegistry> registry_;
  std::unique_ptr<MissingSampleHandler> handler_;
  DeviceTimestampList devices_;
  std::uint64_t lastClockReading_ = 0;
  std::uint64_t treePass_ = 0;
};
}  // namespace detail

}  // namespace qorvex
