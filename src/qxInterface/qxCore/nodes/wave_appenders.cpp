// Appending received wave and vector events to typed node data: PWA waves,
// scope shots and vectors assembled from their transfer blocks. The module
// waves (advisor, spectrum, sweeper) never come from events.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/node_appenders.hpp"
#include "qxInterface/qxCore/nodes/node_element_traits.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"
#include "utils/exception/qx_exception.hpp"

#include <type_traits>

namespace qorvex {

namespace {

template <typename T>
void takeOrigin(qxData<T>& node, const QXEvent& e) {
  node.checkAppendOriginFromEvent(e.path);
  node.setPath(eventPath(e));
}

// Feeds every transfer block of the event to the node's assembly record and
// appends each vector that a block completes.
template <typename T>
void appendVectorBlocks(qxData<T>& node, const QXEvent& e) {
  takeOrigin(node, e);
  const std::uint64_t count = recordsThatFit(e.count, kTransferBlockStride);
  if (count < e.count) {
    QX_LOG(warning) << "Vector event for '" << eventPath(e) << "' claims " << e.count
                    << " transfer blocks; only " << count << " fit into its value area.";
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t offset = detail::recordOffset(i, kTransferBlockStride);
    // With several blocks in one event, a block owns only its own record: a
    // payload that claims more would read the next block's bytes.
    const std::size_t available = count > 1 ? kTransferBlockStride : kEventValueAreaSize - offset;
    if (!node.lastSample.addTransferBlock(e.data + offset, available)) continue;
    if constexpr (std::is_same_v<T, BriskWaveformVectorData>) {
      if (node.lastSample.hasValidData()) node.lastSample.convertSamples();
    }
    if (node.chunks.empty()) node.chunks.push_back(std::make_shared<qxDataChunk<T>>());
    auto& chunk = *node.chunks.back();
    updateLastTimestamp(chunk.lossState(), node.lastSample.timestamp);
    chunk.data.push_back(node.lastSample);
    node.lastSample = NodeElementTraits<T>::makeDefault();
  }
}

}  // namespace

void appendEventToNode(qxData<CorePwaWave>& node, const QXEvent& e) {
  takeOrigin(node, e);
  if (!eventHasValue(e)) return;
  auto& chunk = node.lastDataChunk();
  chunk.data.push_back(CorePwaWave::fromEvent(e.data, kEventValueAreaSize));
  updateLastTimestamp(chunk.lossState(), chunk.data.back().timestamp);
  node.lastSample = chunk.data.back();
}

void appendEventToNode(qxData<CoreScopeWave>& node, const QXEvent& e) {
  takeOrigin(node, e);
  auto& chunk = node.lastDataChunk();
  if (chunk.data.empty() && chunk.data.capacity() < 100) chunk.data.reserve(100);
  switch (e.valueType) {
    case QX_VALUE_TYPE_SCOPE_WAVE_PLAIN:
      if (eventHasValue(e)) chunk.data.push_back(CoreScopeWave::constructFromEventV1(e.data, kEventValueAreaSize, true));
      return;
    case QX_VALUE_TYPE_SCOPE_WAVE_TS:
      if (!eventHasValue(e)) return;
      chunk.data.push_back(CoreScopeWave::constructFromEvent(e.data, kEventValueAreaSize, node.timeBase(), true));
      break;
    case QX_VALUE_TYPE_SCOPE_WAVE_EX:
      if (!eventHasValue(e)) return;
      chunk.data.push_back(CoreScopeWave::constructFromEventEx(e.data, kEventValueAreaSize, node.timeBase(), true));
      break;
    default:
      QX_THROW(QXException("Attempt to append non-scope event to scope data"));
  }
  updateLastTimestamp(chunk.lossState(), chunk.data.back().timestamp);
}

void appendEventToNode(qxData<CoreAdvisorWave>&, const QXEvent&) {}
void appendEventToNode(qxData<CoreSpectrumWave>&, const QXEvent&) {}
void appendEventToNode(qxData<CoreSweeperWave>&, const QXEvent&) {}

void appendEventToNode(qxData<CoreVectorData>& node, const QXEvent& e) { appendVectorBlocks(node, e); }
void appendEventToNode(qxData<BriskDemodulatorVectorData>& node, const QXEvent& e) { appendVectorBlocks(node, e); }
void appendEventToNode(qxData<BriskScopeVectorData>& node, const QXEvent& e) { appendVectorBlocks(node, e); }
void appendEventToNode(qxData<BriskResultLoggerVectorData>& node, const QXEvent& e) { appendVectorBlocks(node, e); }
void appendEventToNode(qxData<BriskWaveformVectorData>& node, const QXEvent& e) { appendVectorBlocks(node, e); }

}  // namespace qorvex
