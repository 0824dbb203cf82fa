#include "qxInterface/qxCore/waves/node_tree_conversion.hpp"

#include <boost/regex.hpp>

#include <cmath>
#include <limits>

#include "io/protocol/device/qxcom/value_types.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/node_factory.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/static_tables/node_path_expressions.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {

void ConverterToQxNodeHelper::visit(const QXEvent& event) {
  const int apiLevel = apiLevel_;
  const QXEvent* e = &event;
  makeNode = [e, apiLevel] { return makeEmptyNode(e->valueType, apiLevel); };
  append = [e](QxNode& node) { node.appendData(*e); };
}

template <typename T>
void ConverterToQxNodeHelper::makeConverter(std::vector<T>& values) {
  makeNode = [] { return std::make_unique<qxData<T>>(true); };
  append = [&values, state = state_](QxNode& node) {
    auto* typed = asData<T>(&node);
    if (typed == nullptr) {
      QX_THROW(QXException("Data of another type than the node holds received for path " + node.path() + "."));
    }
    auto& chunk = typed->lastDataChunk();
    if (values.empty()) {
      QX_LOG(error) << "Received empty data for path " << node.path();
      static_cast<SampleLossState&>(chunk) = state;
      return;
    }
    const std::uint64_t newest = values.back().timestamp;
    chunk.data.insert(chunk.data.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    typed->lastSample = chunk.data.back();
    static_cast<SampleLossState&>(chunk) = state;
    // The handler keeps no last timestamp while it detects; the chunk's stays
    // that of its newest value.
    chunk.lastTimestamp = newest;
    values.clear();
  };
}

void AsyncRepliesHandler::visit(const QXEvent& event) {
  if (event.valueType != 50) return;
  constexpr std::uint64_t kStride = 24;
  const std::uint64_t count = std::min<std::uint64_t>(event.count, kEventValueAreaSize / kStride);
  const std::string path = eventPath(event);
  for (std::uint64_t i = 0; i < count; ++i) {
    const CoreAsyncReply reply = CoreAsyncReply::fromEvent(event, i);
    const std::optional<TrackedRequest> request = tracker_->lookup(reply.tag);
    if (!request) {
      QX_LOG(error) << "ASYNC: no request tracking with tag=" << reply.tag << ", cmd=" << reply.command
                    << " on path '" << path << "'.";
      continue;
    }
    if (reply.command != request->command) {
      QX_LOG(error) << "ASYNC: cmd=" << reply.command << " in reply with tag=" << reply.tag
                    << " does not match cmd=" << request->command << " in the request with the same tag";
    }
    if (reply.resultcode != 0) {
      QX_LOG(error) << "ASYNC: got error=" << reply.resultcode << " reply for request with tag=" << reply.tag
                    << ", cmd=" << reply.command << ", path=" << request->path;
    }
    tracker_->stopTracking(reply.tag);
  }
}

namespace {

// The end is recorded also when the append throws on sample loss: the
// samples were appended and the detector has moved on.
void appendKeepingEnd(ConverterToQxNodeHelper& converter, const std::string& path, QxNode& node,
                      SampleStreamEnds* streamEnds) {
  if (streamEnds == nullptr) {
    converter.append(node);
    return;
  }
  try {
    converter.append(node);
  } catch (...) {
    streamEnds->keep(path, node);
    throw;
  }
  streamEnds->keep(path, node);
}

void keepEnd(StreamPathRecord& record, const QxNode& node, SampleStreamEnds& streamEnds) {
  SampleStreamEnds::End* known = record.streamEnd.at(streamEnds.generation());
  record.streamEnd.remember(streamEnds.keep(record.path, node, known), streamEnds.generation());
}

void appendKeepingEnd(ConverterToQxNodeHelper& converter, StreamPathRecord& record, QxNode& node,
                      SampleStreamEnds& streamEnds) {
  try {
    converter.append(node);
  } catch (...) {
    keepEnd(record, node, streamEnds);
    throw;
  }
  keepEnd(record, node, streamEnds);
}

// The time base of a path's samples, read from the server the first time.
double timeBaseOf(const std::string& path, PollSession& session, StreamPathRecord* record) {
  if (record != nullptr && record->timeBase) return *record->timeBase;
  const double timeBase = polledTimeBase(session, path);
  if (record != nullptr && !std::isnan(timeBase)) record->timeBase = timeBase;
  return timeBase;
}

// With a record, the node's chunk takes over the memory of the path's node
// that came back (the stream end then sizes it, as any new node's). The
// data is appended once the node is in the tree: an append that raises (loss
// under the throw flag) leaves its samples there for the next poll.
std::unique_ptr<QxNode> makeNewNode(NodeData& data, PollSession& session, int pollFlags, int apiLevel,
                                    const SampleLossState& state, ConverterToQxNodeHelper& converter,
                                    SampleStreamEnds* streamEnds, StreamPathRecord* record = nullptr) {
  std::unique_ptr<QxNode> node = converter.makeNode();
  const auto equisampledPath = [&data] {
    const auto& expressions = tables::streamingPathExpressions();
    return boost::regex_search(data.path, expressions.boxcarSample) ||
           boost::regex_search(data.path, expressions.pidStream);
  };
  if (record != nullptr && !record->equisampled) record->equisampled = equisampledPath();
  if (record != nullptr ? *record->equisampled : equisampledPath()) node->setEquisampled(true);
  node->resize(1);
  if (record != nullptr) {
    if (const std::unique_ptr<QxNode> spare = record->returns->take()) node->reuseRoomOf(*spare);
  }
  node->setPath(data.path);
  node->setTimeBase(timeBaseOf(data.path, session, record));
  node->setFill((pollFlags & kPollFlagFill) != 0);
  node->setDetect((pollFlags & kPollFlagDetect) != 0);
  node->setThrow((pollFlags & kPollFlagThrow) != 0);
  if (streamEnds != nullptr) {
    const SampleStreamEnds::End* known = record != nullptr ? record->streamEnd.at(streamEnds->generation()) : nullptr;
    streamEnds->resume(data.path, *node, known);
    if (record != nullptr) {
      const SampleStreamEnds::End* from = known != nullptr ? known : streamEnds->find(data.path);
      record->startedFrom = from != nullptr ? *from : SampleStreamEnds::End{};
    }
  }
  return node;
}

}  // namespace

double polledTimeBase(PollSession& session, const std::string& path) {
  try {
    return session.getTimeBase(path);
  } catch (const ApiConnectionException& e) {
    QX_LOG(warning) << "The time base of " << path << " is unknown: the connection ended before it was read ("
                    << e.message() << ").";
    return std::numeric_limits<double>::quiet_NaN();
  }
}

std::pair<CoreNodeTree::iterator, bool> convertIntoTree(NodeData& data, CoreNodeTree& tree, PollSession& session,
                                                        int pollFlags, int apiLevel, const SampleLossState& state,
                                                        SampleStreamEnds* streamEnds) {
  ConverterToQxNodeHelper converter(apiLevel, state);
  data.accept(converter);
  if (auto it = tree.find(data.path); it != tree.end()) {
    appendKeepingEnd(converter, data.path, *it->second, streamEnds);
    return {it, false};
  }
  std::shared_ptr<QxNode> node = makeNewNode(data, session, pollFlags, apiLevel, state, converter, streamEnds);
  const auto placed = tree.emplace(data.path, std::move(node));
  appendKeepingEnd(converter, data.path, *placed.first->second, streamEnds);
  return placed;
}

std::pair<CoreNodeTree::iterator, bool> convertIntoTree(NodeData& data, CoreNodeTree& tree, PollSession& session,
                                                        int pollFlags, int apiLevel, const SampleLossState& state,
                                                        SampleStreamEnds& streamEnds, StreamPathRecord& record,
                                                        std::uint64_t treePass) {
  ConverterToQxNodeHelper converter(apiLevel, state);
  data.accept(converter);
  if (record.treePass != treePass) {
    // One search of the tree: where the path's node is, or goes.
    const auto it = tree.lower_bound(record.path);
    if (it == tree.end() || it->first != record.path) {
      std::shared_ptr<QxNode> node = NodeReturnSlot::lend(
          makeNewNode(data, session, pollFlags, apiLevel, state, converter, &streamEnds, &record), record.returns);
      const std::size_t before = tree.size();
      const auto made = tree.emplace_hint(it, data.path, std::move(node));
      record.treePosition = made;
      record.treePass = treePass;
      const bool inserted = tree.size() != before;
      appendKeepingEnd(converter, record, *made->second, streamEnds);
      return {made, inserted};
    }
    record.treePosition = it;
    record.treePass = treePass;
  }
  appendKeepingEnd(converter, record, *record.treePosition->second, streamEnds);
  return {record.treePosition, false};
}

void stampNode(CoreNodeTree::value_type& entry, DeviceTimestampList& devices, StreamPathRecord& record) {
  QxNode& node = *entry.second;
  if (!node.isTimestamped() || asData<CoreDemodSample>(&node) == nullptr) {
    stampNode(entry, devices);
    return;
  }
  if (record.deviceListGeneration != devices.generation()) {
    record.deviceEntry = devices.deviceEntryPosition(entry.first);
    record.deviceListGeneration = devices.generation();
  }
  if (record.deviceEntry) devices.setEntry(*record.deviceEntry, node.lastChunkTimestamp());
}

void stampNode(CoreNodeTree::value_type& entry, DeviceTimestampList& devices) {
  const std::string& path = entry.first;
  QxNode& node = *entry.second;
  if (node.isTimestamped()) {
    if (asData<CoreDemodSample>(&node) != nullptr) {
      devices.setDeviceTimestamp(path, node.lastChunkTimestamp());
    }
    return;
  }
  if (asciiStartsWithIgnoringCase(path, "/qx/")) {
    node.setLastTimestamp(hostClockMicroseconds());
    return;
  }
  const std::string device = deviceIdFromPath(path);
  const std::uint64_t previous = node.lastChunkTimestamp();
  if (!device.empty()) {
    std::uint64_t& current = devices.findOrInsertDeviceEntry(device);
    if (previous == current) {
      ++current;
    } else if (previous > current) {
      QX_LOG(status) << "Timestamp inversion on path " << path;
    }
  }
  node.setLastTimestamp(devices.lookupPathTimestamp(path));
}

}  // namespace qorvex
