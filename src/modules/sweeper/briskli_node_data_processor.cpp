#include "modules/sweeper/briskli_node_data_processor.hpp"
#include "modules/sweeper/sweep_count.hpp"

#include <algorithm>
#include <cmath>

#include "modules/sweeper/center_frequency_tracker.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

NodeDataExtractor::NodeDataExtractor(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters)
    : statistics(view.phaseUnwrap), view_(view), parameters_(parameters) {
  connection_ = parameters_.gridPointIndex.connect([this](const std::uint64_t&) { restart(); }, 0);
}

void NodeDataExtractor::restart() {
  settleEnd.reset();
  firstTimestamp.reset();
  lastTimestamp.reset();
  statistics = BriskDemodStatistics(view_.phaseUnwrap);
}

void NodeDataExtractor::visit(std::vector<BriskDemodulatorVectorData>& vectors) {
  handled = true;
  if (vectors.empty()) return;
  const std::uint64_t start = vectors.front().decodedHeader().timestamp;
  if (!settleEnd) {
    const double ticks = std::ceil(parameters_.effectiveSettlingTime.get() / view_.timebase);
    settleEnd = start + sweepCount(ticks, "clock ticks of settling (settling/time, settling/tc)");
  }
  // A delivery that begins inside the settling time is dropped whole.
  if (start < *settleEnd) return;
  for (const BriskDemodulatorVectorData& v : vectors) statistics.add(v);
  if (!firstTimestamp) {
    firstTimestamp = start;
    const std::uint64_t previous =
        parameters_.measurementStartTimestamp.hasValue() ? parameters_.measurementStartTimestamp.get() : 0;
    parameters_.measurementStartTimestamp.set(std::max(previous, start));
  }
  const BriskDemodulatorVectorData& last = vectors.back();
  const std::uint64_t count = last.samplePairs().size();
  lastTimestamp = last.decodedHeader().timestamp + (count > 0 ? count - 1 : 0) * last.decodedHeader().dt;
  parameters_.dataTimestamp.set(*lastTimestamp);
}

BriskliNodeDataProcessor::BriskliNodeDataProcessor(std::string path, const ConstBriskSweeperParameters& view,
                                                   BriskSweeperParameters& parameters)
    : view_(view),
      parameters_(parameters),
      extractor_(view, parameters),
      path_(std::move(path)),
      device_(DeviceSerial::fromPath(path_)),
      demodIndex_(demodIndexFromSamplePath(path_)) {
  parameters_.measurementStartTimestamp.set(0);
}

void BriskliNodeDataProcessor::deliver(NodeData& data) {
  extractor_.handled = false;
  data.accept(extractor_);
  if (!extractor_.handled) QX_THROW(QXAPIException("Unsupported data format in the BRISKLI sweeper."));
  // A demodulator without published settings is not complete yet.
  if (!demodIndex_ || !parameters_.demodulatorSettings.hasValue()) return;
  const auto& settings = parameters_.demodulatorSettings.get();
  const auto found = settings.find(DemodKey{device_, *demodIndex_});
  if (found == settings.end()) return;
  const double required = std::max(found->second.timeconstant * view_.averagingTc, view_.averagingTime);
  // A span no device clock counts to would never be covered: refused, not awaited.
  if (!std::isnan(required))
    sweepCount(std::ceil(required / view_.timebase), "clock ticks of averaging (averaging/tc, averaging/time)");
  if (extractor_.statistics.x.count < view_.averagingSamples) return;
  const double covered =
      extractor_.firstTimestamp && extractor_.lastTimestamp
          ? view_.timebase * static_cast<double>(*extractor_.lastTimestamp - *extractor_.firstTimestamp)
          : 0.0;
  if (required > covered) return;
  output_.send({NodePath(path_), StatisticsHolder(extractor_.statistics)});
}

data_stream::AttachedSource<PathStatistics> makePathStage(
    data_stream::detail::SourceDefinitionState<std::unique_ptr<NodeData>>& pathSource, const std::string& path,
    const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters) {
  checkSupportedNode(path);
  auto processor = std::make_unique<BriskliNodeDataProcessor>(path, view, parameters);
  auto& output = processor->output().state();
  auto connection = std::make_shared<data_stream::ScopedConnection>(data_stream::connect(
      pathSource, data_stream::own<std::unique_ptr<NodeData>>(
                      std::move(processor),
                      [](BriskliNodeDataProcessor& p, std::unique_ptr<NodeData> d) { p.deliver(*d); })));
  return {&output, {connection}};
}

}  // namespace qorvex
