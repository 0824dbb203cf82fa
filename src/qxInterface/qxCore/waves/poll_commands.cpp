#include "qxInterface/qxCore/waves/poll_commands.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "qxInterface/qxCore/waves/node_tree_conversion.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"

namespace qorvex {
namespace {
std::uint64_t nowNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

void PollToNodeTree::run(PollSession& session, int apiLevel, DeviceTimestampList& devices,
                         MissingSampleHandler& handler, EventProcessorRegistry& registry, std::uint64_t treePass) {
  hasResult = false;
  inserted = false;
  const EventProcessorRegistry::Lent lent = registry.pollLent(timeout, startNs);
  if (lent.data == nullptr) return;
  StreamPathRecord& record = *lent.record;
  NodeData& data = *lent.data;
  // A decoder's result is this run's alone: its memory goes with the run.
  const struct ReleaseDecoded {
    StreamPathRecord& record;
    ~ReleaseDecoded() { record.decoded.reset(); }
  } release{record};
  MissingSampleHandler::Impl* entry = record.handlerEntry.at(handler.generation());
  if (entry == nullptr) {
    entry = &handler.entry(record.path);
    record.handlerEntry.remember(entry, handler.generation());
  }
  const SampleLossState state = handler.check(data, *entry, pollFlags);
  if (tracker != nullptr) {
    AsyncRepliesHandler replies(*tracker);
    data.accept(replies);
  }
  std::tie(position, inserted) =
      convertIntoTree(data, *tree, session, pollFlags, apiLevel, state, handler.streamEnds(), record, treePass);
  hasResult = true;
  // Data the connection dropped unpolled is lost whether or not gaps are
  // detected. Taken once the event is in the tree: a conversion that raises
  // leaves it to the path's next event, so it is never forgotten.
  if (session.takeDataLoss(data.path)) position->second->flagLastChunkDataLoss();
  stampNode(*position, devices, record);
  // Raised once the samples are in the tree: the next poll returns them.
  MissingSampleHandler::raiseLoss(*entry, data.path);
}

std::uint64_t PollAndAppend::run(PollSession& session, AsyncRequestTracker* tracker) {
  // Aligning drops leading samples, so it runs only when asked for; and it
  // runs once, on the complete recording: one walk of the tree per poll, not
  // one per pass.
  const bool align = (pollFlags & kPollFlagAlign) != 0;
  const double span = duration * 1e9;
  const std::uint64_t timeoutNs = span >= 18446744073709551616.0 ? UINT64_MAX : (span > 0 ? static_cast<std::uint64_t>(span) : 0);
  const std::uint64_t start = nowNanoseconds();
  const std::uint64_t deadline = timeoutNs > UINT64_MAX - start ? UINT64_MAX : start + timeoutNs;
  std::uint64_t now = start;
  bool first = true;
  do {
    PollToNodeTree command(timeout, *tree, pollFlags, tracker);
    command.treeKept = !std::exchange(first, false);
    // The reading that ended the last pass starts this one's time-out: one
    // clock reading per event.
    command.startNs = now;
    session.runPollCommand(command);
    if (observer != nullptr && command.hasResult) (*observer)(*command.position);
    now = nowNanoseconds();
  } while (now <= deadline);
  if (align) alignTreeTimestamps(*tree);
  return now;
}

namespace detail {

EventProcessorRegistry& PollCommandRunner::registry() {
  if (!registry_) registry_ = std::make_unique<EventProcessorRegistry>(*session_);
  return *registry_;
}

MissingSampleHandler& PollCommandRunner::missingSampleHandler() {
  if (!handler_) handler_ = std::make_unique<MissingSampleHandler>();
  return *handler_;
}

void PollCommandRunner::visit(PollNodeData& command) { command.run(registry()); }

void PollCommandRunner::visit(PollToNodeTree& command) {
  if (!command.treeKept) ++treePass_;
  command.run(*session_, apiLevel_, devices_, missingSampleHandler(), registry(), treePass_);
}

void PollCommandRunner::visit(PollAndAppend& command) { lastClockReading_ = command.run(*session_, tracker_); }

void PollCommandRunner::reset() {
  if (registry_) registry_->clear();
  if (handler_) handler_->clear();
}

void PollCommandRunner::removePaths(const std::vector<std::string>& paths) {
  if (registry_) registry_->removePaths(paths);
  if (handler_) handler_->removePaths(paths);
}

}  // namespace detail
}  // namespace qorvex
