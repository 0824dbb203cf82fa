#pragma once
// The synchronisation stage of a Brisk lock-in sweep: at every grid point it
// reads the device's sync time, and it passes on only the polled data the
// device produced at or after that time, so no point sees data of the
// settings before it.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "device/types/device_serial.hpp"
#include "modules/sweeper/brisk_sweeper_parameters.hpp"
#include "qxInterface/qxCore/waves/node_data.hpp"
#include "utils/data_stream/connection.hpp"
#include "utils/data_stream/source_definition.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

class ClientSession;

// The start timestamp of the first demodulator vector; nothing for other data.
class TimestampExtractor final : public NodeDataVisitorBase {
public:
  void visit(std::vector<BriskDemodulatorVectorData>& vectors) override;
  using NodeDataVisitorBase::visit;

  std::optional<std::uint64_t> timestamp;
};

class BriskliNodeDataSync {
public:
  BriskliNodeDataSync(const DeviceSerial& device, BriskSweeperParameters& parameters, ClientSession& session);

  // Reads the sync time; an empty reply throws QXInternalException
  // "Unexpected empty reply from getNodes".
  void onChangeGridNode(std::uint64_t index);
  // Forwards data without a timestamp or not older than the sync time.
  void deliver(std::unique_ptr<NodeData> data);
  data_stream::SourceDefinition<std::unique_ptr<NodeData>>& output() noexcept { return output_; }
  std::uint64_t syncTimestamp() const noexcept { return syncTimestamp_; }

private:
  // Nothing timestamped passes before the first grid point.
  std::uint64_t syncTimestamp_ = std::numeric_limits<std::uint64_t>::max();
  ClientSession& session_;
  data_stream::SourceDefinition<std::unique_ptr<NodeData>> output_;
  NodePath syncNode_;
  ScopedSubscription connection_;
};

using PolledData = std::unique_ptr<NodeData>;

// Builds the synchronisation stage behind the poll output: the returned
// source is the head of the sweep's chain and carries the stage and its
// connection as attachments.
data_stream::AttachedSource<PolledData> makeSyncStage(const DeviceSerial& device, BriskSweeperParameters& parameters,
                                                      ClientSession& session,
                                                      data_stream::detail::SourceDefinitionState<PolledData>& polled);

}  // namespace qorvex
