#pragma once
// The processing stage of a Brisk lock-in sweep for one subscribed
// demodulator path: drops the vectors of the settling time, accumulates the
// rest and emits the path's statistics once the averaging requirements of
// the point are met.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "device/types/device_serial.hpp"
#include "modules/sweeper/brisk_sweeper_parameters.hpp"
#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"
#include "utils/data_stream/connection.hpp"
#include "utils/data_stream/source_definition.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

using PathStatistics = std::pair<NodePath, StatisticsHolder>;

// Visits the demodulator vectors of one delivery; fresh statistics at every
// grid point.
class NodeDataExtractor final : public NodeDataVisitorBase {
public:
  NodeDataExtractor(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters);

  void visit(std::vector<BriskDemodulatorVectorData>& vectors) override;
  using NodeDataVisitorBase::visit;

  bool handled = false;
  BriskDemodStatistics statistics;
  std::optional<std::uint64_t> settleEnd;
  std::optional<std::uint64_t> firstTimestamp;
  std::optional<std::uint64_t> lastTimestamp;

private:
  void restart();

  const ConstBriskSweeperParameters& view_;
  BriskSweeperParameters& parameters_;
  ScopedSubscription connection_;
};

class BriskliNodeDataProcessor {
public:
  // Sets measurementStartTimestamp to 0.
  BriskliNodeDataProcessor(std::string path, const ConstBriskSweeperParameters& view,
                           BriskSweeperParameters& parameters);

  // Throws QXAPIException "Unsupported data format in the BRISKLI sweeper."
  // for data that holds no demodulator vectors.
  void deliver(NodeData& data);
  data_stream::SourceDefinition<PathStatistics>& output() noexcept { return output_; }

private:
  const ConstBriskSweeperParameters& view_;
  BriskSweeperParameters& parameters_;
  NodeDataExtractor extractor_;
  data_stream::SourceDefinition<PathStatistics> output_;
  std::string path_;
  DeviceSerial device_;
  std::optional<std::uint64_t> demodIndex_;
};

// Builds the processing stage of one subscribed path behind the path's
// source: throws "The BRISKLI sweeper only supports demodulator data." for
// other paths, otherwise returns the path's statistics output with the
// stage's connection as attachment.
data_stream::AttachedSource<PathStatistics> makePathStage(
    data_stream::detail::SourceDefinitionState<std::unique_ptr<NodeData>>& pathSource, const std::string& path,
    const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters);

}  // namespace qorvex
