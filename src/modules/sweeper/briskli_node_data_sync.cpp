#include "modules/sweeper/briskli_node_data_sync.hpp"

#include "io/protocol/session/path_expression_list.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

void TimestampExtractor::visit(std::vector<BriskDemodulatorVectorData>& vectors) {
  if (!vectors.empty()) timestamp = vectors.front().decodedHeader().timestamp;
}

BriskliNodeDataSync::BriskliNodeDataSync(const DeviceSerial& device, BriskSweeperParameters& parameters,
                                         ClientSession& session)
    : session_(session), syncNode_("/" + device.toLowerString() + "/raw/stats/sync") {
  // Group 1: after the point's new time constants have been written.
  connection_ = parameters.gridPointIndex.connect([this](const std::uint64_t& i) { onChangeGridNode(i); }, 1);
}

void BriskliNodeDataSync::onChangeGridNode(std::uint64_t) {
  PathExpressionList paths(syncNode_);
  const auto nodes = session_.get(paths, 0);
  if (nodes.empty() || !nodes.front()) QX_THROW(QXInternalException("Unexpected empty reply from getNodes"));
  syncTimestamp_ = nodes.front()->lastChunkTimestamp();
}

void BriskliNodeDataSync::deliver(std::unique_ptr<NodeData> data) {
  if (!data) return;
  TimestampExtractor extractor;
  data->accept(extractor);
  if (extractor.timestamp && *extractor.timestamp < syncTimestamp_) return;
  output_.send(std::move(data));
}

}  // namespace qorvex
