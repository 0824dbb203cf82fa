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

data_stream::AttachedSource<PolledData> makeSyncStage(const DeviceSerial& device, BriskSweeperParameters& parameters,
                                                      ClientSession& session,
                                                      data_stream::detail::SourceDefinitionState<PolledData>& polled) {
  auto sync = std::make_shared<BriskliNodeDataSync>(device, parameters, session);
  auto connection = std::make_shared<data_stream::ScopedConnection>(data_stream::connect(
      polled, data_stream::referTo<PolledData>(*sync, [](BriskliNodeDataSync& s, PolledData d) {
        s.deliver(std::move(d));
      })));
  // Released newest first: the poll output lets go of the stage before it goes.
  return {&sync->output().state(), {sync, connection}};
}

}  // namespace qorvex
