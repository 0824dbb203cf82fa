#include "qxInterface/qxCore/session/client_session.hpp"

#include <set>

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/node_errors.hpp"
#include "qxInterface/qxCore/nodes/node_factory.hpp"
#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/session/node_processor.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {
namespace {

constexpr std::uint32_t kVectorValueType = 67;
constexpr std::uint32_t kAsyncReplyValueType = 50;

// Nodes a Tolm server answers slowly or never; not requested in emulation.
bool isTolmSkippedPath(const std::string& path) {
  for (const char* part :
       {"scopes/0/wave", "status/echowrite", "cpus/0/output", "/qx/trees", "/qx/mds/groups/0/keepalive"}) {
    if (path.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

QxNodeList ClientSession::get(PathExpressionList& paths, std::uint32_t flags) {
  logRecord<GenericApiCommandInfo<unsigned int>>(command_code::get, paths.joined(), flags);
  return namedCall("get", paths.joined(), [&] {
    if (connection_->hasHighLevelGetSupport()) return getNodes(paths, flags);
    if (connection_->isTolmServer()) flags &= 8;
    return getEmulated(paths, flags);
  });
}

QxNodeList ClientSession::getNodes(PathExpressionList& paths, std::uint32_t flags) {
  LazyNodeEvents events = connection_->getNodes(paths, flags);
  QxNodeList nodes;
  QXEvent& event = *event_;
  for (const auto& lazy : events) {
    lazy->fillEvent(event);
    const std::string path = eventPathLowerCase(event);
    if (nodes.empty() || nodes.back()->path() != path) {
      std::shared_ptr<QxNode> node = makeNodeForEvent(event, static_cast<int>(apiLevel_));
      node->setPath(path);
      node->setTimeBase(getTimeBase(path));
      nodes.push_back(std::move(node));
    }
    nodes.back()->appendData(event);
  }
  for (const auto& node : nodes) {
    if (!node->isTimestamped()) node->setLastTimestamp(lookupPathTimestamp(node->path()));
  }
  for (const auto& node : nodes) runProcessorVisitor(*this, *node);
  return nodes;
}

QxNodeList ClientSession::getEmulated(PathExpressionList& expressions, std::uint32_t flags) {
  flags |= 7;
  std::vector<std::string> paths;
  for (const std::string& expression : splitOnCommaOrNewline(expressions.joined())) {
    PathExpressionList one(std::vector<std::string>{expression});
    for (std::string& path : connection_->listNodes(one, flags)) {
      asciiLowerInPlace(path);
      paths.push_back(std::move(path));
    }
  }
  if (connection_->isTolmServer()) std::erase_if(paths, isTolmSkippedPath);

  RequestTracking tracking(timeouts_.requestTrackingNs);
  std::set<std::string> pending;
  std::map<std::string, std::shared_ptr<QxNode>> collected;
  QXEvent& event = *event_;

  auto collect = [&] {
    const std::string path = eventPathLowerCase(event);
    if (pending.count(path) == 0) return;
    std::shared_ptr<QxNode> node = makeNodeForEvent(event, static_cast<int>(apiLevel_));
    if (event.valueType == kVectorValueType) {
      // A vector arriving in several parts continues its node.
      if (auto it = collected.find(path); it != collected.end()) node = it->second;
    }
    if (node->chunkCount() != 1) node->resize(1);
    node->setPath(path);
    node->setTimeBase(getTimeBase(path));
    node->appendData(event);
    if (!node->isTimestamped()) node->setLastTimestamp(lookupPathTimestamp(path));
    if (event.valueType == kVectorValueType) {
      if (node->chunkCount() == 0) throwLastDataChunkNotFound();
      if (!node->allChunksEmpty()) pending.erase(path);
    } else {
      pending.erase(path);
    }
    collected[path] = std::move(node);
  };
  auto handle = [&] {
    if (!eventHasValue(event)) return;
    if (event.valueType == kAsyncReplyValueType) {
      const std::string eventPathText = eventPath(event);
      const std::uint64_t count = std::min<std::uint64_t>(event.count, kEventValueAreaSize / 24);
      for (std::uint64_t i = 0; i < count; ++i) {
        tracking.matchGetReply(CoreAsyncReply::fromEvent(event, i), pending, eventPathText);
      }
      return;
    }
    collect();
  };

  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::uint32_t tag = takeTag();
    if (connection_->asyncGetValueAsPollData(NodePath(paths[i]), tag)) {
      tracking.track(clock_, kAsyncGetAsPollDataCommand, paths[i], tag);
    }
    pending.insert(paths[i]);
    if (i + 1 >= 11) {
      connection_->poll(event, 0);
      handle();
    }
  }

  auto clock = makeTimeTracker();
  DeadlineTracker overall(clock, static_cast<std::int64_t>(timeouts_.getOverallMs) * 1000000);
  DeadlineTracker idle(clock, static_cast<std::int64_t>(timeouts_.getIdleMs) * 1000000);
  while (!pending.empty() || !tracking.empty()) {
    while (!overall.hasExpired() && !idle.hasExpired()) {
      connection_->poll(event, 100);
      if (eventHasValue(event)) {
        idle.restart();
        handle();
      }
      clock->update();
      if (pending.empty() && tracking.empty()) break;
    }
    if (pending.empty() && tracking.empty()) break;
    if (!pending.empty()) {
      std::string missing;
      for (const std::string& path : pending) missing += "\n" + path;
      QX_LOG(warning) << "Unable to get node(s):" << missing;
    }
    break;
  }

  QxNodeList result;
  for (const std::string& path : paths) {
    auto it = collected.find(path);
    // A path listed twice is delivered once, at its first place.
    if (it == collected.end() || !it->second) continue;
    result.push_back(std::move(it->second));
  }
  for (const auto& node : result) runProcessorVisitor(*this, *node);
  return result;
}

}  // namespace qorvex
