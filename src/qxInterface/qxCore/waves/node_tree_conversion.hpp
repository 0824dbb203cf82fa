#pragma once
// Decoded data into nodes of a tree: the converter per kind of data, the
// check of asynchronous replies and the stamping of untimestamped values.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/waves/device_timestamps.hpp"
#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"
#include "qxInterface/qxCore/waves/sample_stream_ends.hpp"
#include "qxInterface/qxCore/waves/stream_path_record.hpp"

namespace qorvex {

class ConverterToQxNodeHelper final : public NodeDataVisitor {
public:
  ConverterToQxNodeHelper(int apiLevel, const SampleLossState& state) : apiLevel_(apiLevel), state_(state) {}

  void visit(std::vector<BriskDemodulatorVectorData>& values) override { makeConverter(values); }
  void visit(std::vector<BriskScopeVectorData>& values) override { makeConverter(values); }
  void visit(std::vector<BriskResultLoggerVectorData>& values) override { makeConverter(values); }
  void visit(std::vector<BriskWaveformVectorData>& values) override { makeConverter(values); }
  void visit(std::vector<CoreVectorData>& values) override { makeConverter(values); }
  void visit(std::vector<CoreDemodSample>& values) override { makeConverter(values); }
  void visit(const QXEvent& event) override;

  std::function<std::unique_ptr<QxNode>()> makeNode;
  std::function<void(QxNode&)> append;

private:
  template <typename T>
  void makeConverter(std::vector<T>& values);

  int apiLevel_;
  SampleLossState state_;
};

// Logs replies to unknown or mismatching requests and error replies, and
// stops tracking the replied tags.
class AsyncRepliesHandler final : public NodeDataVisitorBase {
public:
  explicit AsyncRepliesHandler(AsyncRequestTracker& tracker) : tracker_(&tracker) {}
  using NodeDataVisitorBase::visit;
  void visit(const QXEvent& event) override;

private:
  AsyncRequestTracker* tracker_;
};

// The time base of polled samples of `path`. A connection that ended after
// it delivered them can no longer tell it: the samples still go to the
// caller, their time base unknown (NaN), and the end shows at the poll's
// next receive.
double polledTimeBase(PollSession& session, const std::string& path);

// Appends the data to the node of its path, making the node when missing.
// Returns the tree position and whether the node is new. With stream ends, a
// new node continues the path's stream and every append records its end.
std::pair<CoreNodeTree::iterator, bool> convertIntoTree(NodeData& data, CoreNodeTree& tree, PollSession& session,
                                                        int pollFlags, int apiLevel, const SampleLossState& state,
                                                        SampleStreamEnds* streamEnds = nullptr);

// The same for the data of the path of `record`, whose tree node is taken
// as found before in the same `treePass` (runs into a tree whose nodes may
// have changed count a new pass), and whose stream end as kept before.
std::pair<CoreNodeTree::iterator, bool> convertIntoTree(NodeData& data, CoreNodeTree& tree, PollSession& session,
                                                        int pollFlags, int apiLevel, const SampleLossState& state,
                                                        SampleStreamEnds& streamEnds, StreamPathRecord& record,
                                                        std::uint64_t treePass);

// Stamps a node whose values carry no timestamps; records the newest
// demodulator timestamp of the node's device.
void stampNode(CoreNodeTree::value_type& entry, DeviceTimestampList& devices);
// The same for a node of the path of `record`, which keeps where the path's
// device entry is.
void stampNode(CoreNodeTree::value_type& entry, DeviceTimestampList& devices, StreamPathRecord& record);

}  // namespace qorvex
