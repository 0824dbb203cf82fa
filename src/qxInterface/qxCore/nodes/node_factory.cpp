#include "qxInterface/qxCore/nodes/node_factory.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "utils/exception/qx_exception.hpp"

#include <string>

namespace qorvex {

namespace {

template <typename T>
std::unique_ptr<QxNode> make(bool timestamped) {
  return std::make_unique<qxData<T>>(timestamped);
}

[[noreturn]] void throwUnknownNodeType(std::uint32_t valueType) {
  QX_THROW(QXException("Unknown node type (" + std::to_string(valueType) + "). Consider to upgrade the Tessra API."));
}

}  // namespace

std::unique_ptr<QxNode> makeEmptyNode(std::uint32_t valueType, int apiLevel) {
  const ValueTypeInfo* info = findValueType(valueType);
  if (!info) throwUnknownNodeType(valueType);
  const bool ts = info->timestamped;
  switch (valueType) {
    case QX_VALUE_TYPE_DOUBLE:
    case QX_VALUE_TYPE_DOUBLE_TS: return make<CoreDouble>(ts);
    case QX_VALUE_TYPE_INTEGER:
    case QX_VALUE_TYPE_INTEGER_TS: return make<CoreInteger>(ts);
    case QX_VALUE_TYPE_DEMOD_SAMPLE: return make<CoreDemodSample>(ts);
    case QX_VALUE_TYPE_SCOPE_WAVE_PLAIN:
    case QX_VALUE_TYPE_SCOPE_WAVE_TS:
    case QX_VALUE_TYPE_SCOPE_WAVE_EX: return make<CoreScopeWave>(ts);
    case QX_VALUE_TYPE_AUXIN_SAMPLE: return make<CoreAuxInSample>(ts);
    case QX_VALUE_TYPE_DIO_SAMPLE: return make<CoreDioSample>(ts);
    case QX_VALUE_TYPE_BYTE_ARRAY: return make<std::string>(ts);
    case QX_VALUE_TYPE_PWA_WAVE: return make<CorePwaWave>(ts);
    case QX_VALUE_TYPE_TREE_CHANGE_PLAIN:
    case QX_VALUE_TYPE_TREE_CHANGE: return make<CoreTreeChange>(ts);
    case QX_VALUE_TYPE_COMPLEX_TS: return make<CoreComplex>(ts);
    case QX_VALUE_TYPE_BYTE_ARRAY_TS: return apiLevel >= 6 ? make<CoreString>(ts) : make<std::string>(ts);
    case QX_VALUE_TYPE_COUNTER_SAMPLE: return make<CoreCounterSample>(ts);
    case QX_VALUE_TYPE_TRIGGER_SAMPLE: return make<CoreTriggerSample>(ts);
    case QX_VALUE_TYPE_ASYNC_REPLY: return make<CoreAsyncReply>(ts);
    case QX_VALUE_TYPE_VECTOR_DATA: return make<CoreVectorData>(ts);
    case QX_VALUE_TYPE_IMPEDANCE_SAMPLE: return make<CoreImpedanceSample>(ts);
    case QX_VALUE_TYPE_BRISK_WAVEFORM_VECTOR: return make<BriskWaveformVectorData>(ts);
    case QX_VALUE_TYPE_BRISK_RESULT_LOGGER_VECTOR: return make<BriskResultLoggerVectorData>(ts);
    case QX_VALUE_TYPE_BRISK_SCOPE_VECTOR: return make<BriskScopeVectorData>(ts);
    case QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR: return make<BriskDemodulatorVectorData>(ts);
    default: throwUnknownNodeType(valueType);  // 0 and the module waves
  }
}

std::unique_ptr<QxNode> makeNodeWithOneChunk(std::uint32_t valueType, int apiLevel) {
  auto node = makeEmptyNode(valueType, apiLevel);
  node->resize(1);
  return node;
}

std::unique_ptr<QxNode> makeNodeForEvent(const QXEvent& event, int apiLevel) {
  return makeNodeWithOneChunk(event.valueType, apiLevel);
}

}  // namespace qorvex
