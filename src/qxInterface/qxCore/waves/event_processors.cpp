#include "qxInterface/qxCore/waves/event_processors.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"

namespace qorvex::detail {

std::unique_ptr<NodeData> QxEventIdentityProcessor::process(const QXEvent& event) {
  return std::make_unique<QxEventHolder>(eventPathLowerCase(event), event);
}

std::unique_ptr<CoreVectorData> VectorAssembler::feed(const QXEvent& event) {
  if (!assembler_.addTransferBlock(event.data, kEventValueAreaSize)) return nullptr;
  auto ended = std::make_unique<CoreVectorData>(assembler_);
  // The next transfer starts from a fresh record.
  assembler_ = CoreVectorData();
  return ended;
}

std::unique_ptr<NodeData> CoreVectorDeserializer::process(const QXEvent& event) {
  std::unique_ptr<CoreVectorData> vector = assembler_.feed(event);
  if (!vector) return nullptr;
  std::vector<CoreVectorData> values;
  values.push_back(std::move(*vector));
  return std::make_unique<NodeDataHolder<CoreVectorData>>(path_, std::move(values));
}

template <>
BriskDemodulatorVectorData BriskDeserializer<BriskDemodulatorVectorData>::build(const CoreVectorData& vector) {
  BriskDemodulatorVectorData v;
  v.assignAndDecode(vector);
  v.convertDtToTicks(session_->getTimeBase(path_), session_->getMaxDemodRate(path_));
  return v;
}

template <>
BriskResultLoggerVectorData BriskDeserializer<BriskResultLoggerVectorData>::build(const CoreVectorData& vector) {
  BriskResultLoggerVectorData v;
  v.assignAndDecode(vector);
  return v;
}

template <>
BriskScopeVectorData BriskDeserializer<BriskScopeVectorData>::build(const CoreVectorData& vector) {
  BriskScopeVectorData v;
  v.assignAndDecode(vector);
  if (!deviceType_) deviceType_ = session_->deviceType(deviceIdFromPath(path_));
  v.convertSamples(*deviceType_);
  return v;
}

template <>
BriskWaveformVectorData BriskDeserializer<BriskWaveformVectorData>::build(const CoreVectorData& vector) {
  BriskWaveformVectorData v;
  v.assignAndDecode(vector);
  v.convertSamples();
  return v;
}

template <typename T>
std::unique_ptr<NodeData> BriskDeserializer<T>::process(const QXEvent& event) {
  std::unique_ptr<CoreVectorData> vector = assembler_.feed(event);
  if (!vector) return nullptr;
  std::vector<T> values;
  values.push_back(build(*vector));
  return std::make_unique<NodeDataHolder<T>>(path_, std::move(values));
}

template class BriskDeserializer<BriskDemodulatorVectorData>;
template class BriskDeserializer<BriskResultLoggerVectorData>;
template class BriskDeserializer<BriskScopeVectorData>;
template class BriskDeserializer<BriskWaveformVectorData>;

std::vector<CoreDemodSample> briskVectorsToDemodSamples(const std::vector<BriskDemodulatorVectorData>& vectors) {
  std::vector<CoreDemodSample> samples;
  for (const BriskDemodulatorVectorData& v : vectors) {
    const BriskDemodulatorHeader& h = v.decodedHeader();
    const auto pairs = v.samplePairs();
    const std::size_t first = samples.size();
    samples.resize(first + pairs.size(), CoreDemodSample::makeDefault());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      CoreDemodSample& s = samples[first + k];
      s.timestamp = h.timestamp + k * h.dt;
      s.x = static_cast<double>(pairs[k].x) * h.scaling;
      s.y = static_cast<double>(pairs[k].y) * h.scaling;
    }
  }
  return samples;
}

std::unique_ptr<NodeData> BriskDemodSampleDeserializer::process(const QXEvent& event) {
  std::unique_ptr<NodeData> data = vectors_->process(event);
  if (!data) return nullptr;
  BriskDemodulatorVectorDataExtracter extracter;
  data->accept(extracter);
  return std::make_unique<NodeDataHolder<CoreDemodSample>>(data->path, briskVectorsToDemodSamples(extracter.vectors));
}

std::unique_ptr<QxEventProcessor> makeEventProcessor(const std::string& path, std::uint32_t valueType,
                                                     bool demodSampleMode, PollSession& session) {
  switch (valueType) {
    case 67: return std::make_unique<CoreVectorDeserializer>(path);
    case 69: return std::make_unique<BriskDeserializer<BriskWaveformVectorData>>(path, session);
    case 70: return std::make_unique<BriskDeserializer<BriskResultLoggerVectorData>>(path, session);
    case 71: return std::make_unique<BriskDeserializer<BriskScopeVectorData>>(path, session);
    case 72:
      if (demodSampleMode) return std::make_unique<BriskDemodSampleDeserializer>(path, session);
      return std::make_unique<BriskDeserializer<BriskDemodulatorVectorData>>(path, session);
    default: return std::make_unique<QxEventIdentityProcessor>();
  }
}

}  // namespace qorvex::detail
