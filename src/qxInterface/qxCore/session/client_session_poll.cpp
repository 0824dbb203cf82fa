#include "qxInterface/qxCore/session/client_session.hpp"

#include <boost/regex.hpp>

#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/node_factory.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/waves/node_tree_conversion.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxCore/waves/poll_flags_reapplied.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/static_tables/node_path_expressions.hpp"

namespace qorvex {

namespace {

// A poll raises no refusal of an earlier request: the reads it makes for the
// data it decodes leave it to the next call that waits.
class EarlierRefusalsHeld {
public:
  explicit EarlierRefusalsHeld(ClientConnection& connection) : connection_(connection) {
    connection_.holdEarlierRefusals(true);
  }
  ~EarlierRefusalsHeld() { connection_.holdEarlierRefusals(false); }
  EarlierRefusalsHeld(const EarlierRefusalsHeld&) = delete;
  EarlierRefusalsHeld& operator=(const EarlierRefusalsHeld&) = delete;

private:
  ClientConnection& connection_;
};

}  // namespace

CoreNodeTree ClientSession::poll(double seconds, std::uint64_t timeoutMs, int flags) {
  if (seconds < 0) QX_THROW(QXException("Recording time must be positive."));
  CoreNodeTree tree;
  PollAndAppend command(seconds, timeoutMs, tree, flags);
  runPollCommand(command);
  std::erase_if(tree, [](const auto& entry) { return entry.second->allChunksEmpty(); });
  return tree;
}

void ClientSession::pollAndAppend(double seconds, std::uint64_t timeoutMs, CoreNodeTree& tree, int flags,
                                  const PollAppendObserver* observer) {
  PollAndAppend command(seconds, timeoutMs, tree, flags, observer);
  runPollCommand(command);
}

void ClientSession::reapplyPollFlags(CoreNodeTree& tree, int flags, int gatheredFlags) {
  const std::string* raised = nullptr;
  for (auto& [path, node] : tree) {
    if (qorvex::reapplyPollFlags(*node, flags, gatheredFlags, processor_.startedFrom(path)) && raised == nullptr)
      raised = &path;
  }
  if (raised != nullptr) QX_THROW(ApiSampleLossException("Sample loss in '" + *raised + "' detected."));
}

void ClientSession::runPollCommand(ClientCommand& command) {
  const EarlierRefusalsHeld held(connection_.unguarded());
  command.accept(processor_);
}

void ClientSession::pollEventRaw(QXEvent& event, std::uint64_t timeoutMs) { connection_->poll(event, timeoutMs); }

void ClientSession::pollEventLending(QXEvent& event, std::uint64_t timeoutMs) {
  connection_->pollLending(event, timeoutMs);
}

bool ClientSession::takeDataLoss(const std::string& path) { return connection_->takeDataLoss(path); }

std::optional<PollSession::PathNumber> ClientSession::polledPathNumber() const {
  const auto numbered = connection_->polledPathNumber();
  if (!numbered) return std::nullopt;
  return PathNumber{numbered->number, numbered->generation};
}

void ClientSession::pollEventRawForCaller(QXEvent& event, std::uint64_t timeoutMs) {
  connection_->poll(event, timeoutMs);
  if (eventHasValue(event)) passStreamEndOver(event);
}

std::shared_ptr<QxNode> ClientSession::pollEvent(std::uint64_t timeoutMs) {
  logRecord<BasicApiCommandInfo>(command_code::pollEvent, timeoutMs);
  const EarlierRefusalsHeld held(connection_.unguarded());
  QXEvent& event = *event_;
  connection_->poll(event, timeoutMs);
  if (!eventHasValue(event)) return std::make_shared<QxNodeNone>();
  passStreamEndOver(event);
  auto [path, node] = makePolledNode(event, 0, 1);
  node->appendData(event);
  stampPolledNode(path, *node);
  runProcessorVisitor(*this, *node);
  return node;
}

// Without this the next poll would take the samples the caller received here
// for lost ones. The caller's node keeps its own flags (none); the stream end
// is followed on a node of its own that detects loss, so that a real gap is
// still reported, by the next poll.
// A caller that only ever polls raw events has no stream ends: its events
// cost no path text at all.
void ClientSession::passStreamEndOver(const QXEvent& event) {
  SampleStreamEnds& ends = processor_.streamEnds();
  if (ends.size() == 0) return;
  eventPathLowerCase(event, passedPath_);
  if (!ends.tracks(passedPath_)) return;
  auto [path, node] = makePolledNode(event, kPollFlagDetect, 1);
  ends.passOver(path, *node, event);
}

std::pair<std::string, std::shared_ptr<QxNode>> ClientSession::makePolledNode(const QXEvent& event, int flags,
                                                                               std::uint64_t chunks) {
  std::string path = eventPathLowerCase(event);
  std::shared_ptr<QxNode> node = makeEmptyNode(event.valueType, static_cast<int>(apiLevel_));
  const auto& expressions = tables::streamingPathExpressions();
  if (boost::regex_search(path, expressions.boxcarSample) || boost::regex_search(path, expressions.pidStream)) {
    node->setEquisampled(true);
  }
  node->resize(chunks);
  node->setPath(path);
  node->setTimeBase(polledTimeBase(*this, path));
  node->setFill((flags & kPollFlagFill) != 0);
  node->setDetect((flags & kPollFlagDetect) != 0);
  node->setThrow((flags & kPollFlagThrow) != 0);
  return {std::move(path), std::move(node)};
}

void ClientSession::stampPolledNode(const std::string& path, QxNode& node) {
  if (!node.isTimestamped()) {
    node.setLastTimestamp(lookupPathTimestamp(path));
  } else if (dynamic_cast<qxData<CoreDemodSample>*>(&node) != nullptr) {
    processor_.deviceTimestamps().setDeviceTimestamp(path, node.lastChunkTimestamp());
  }
}

std::uint64_t ClientSession::lookupPathTimestamp(const std::string& path) {
  return processor_.deviceTimestamps().lookupPathTimestamp(path);
}

}  // namespace qorvex
