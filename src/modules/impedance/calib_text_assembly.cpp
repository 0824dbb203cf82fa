#include "modules/impedance/calib_text_assembly.hpp"

#include "modules/impedance/calib_trace_json.hpp"
#include "qxInterface/qxCore/nodes/node_appenders.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"

#include <memory>

namespace qorvex {

namespace {

// Enough for the largest text in the smallest blocks the server sends.
constexpr std::size_t maxEvents = 100000;

}  // namespace

bool assembleCalibText(const std::function<void(QXEvent&)>& poll, std::string& text) {
  auto event = std::make_unique<QXEvent>();
  qxData<CoreVectorData> assembly(true);
  for (std::size_t n = 0;; ++n) {
    if (n == maxEvents) return false;
    event->valueType = 0;
    event->count = 0;
    event->value.untyped = nullptr;
    poll(*event);
    if (event->valueType != QX_VALUE_TYPE_VECTOR_DATA) return false;
    // The library's block reader: blocks out of order, beyond the total or
    // of another element type fail the transfer.
    appendEventToNode(assembly, *event);
    if (assembly.lastSample.transferState().total > calibJsonMaxBytes) return false;
    if (!assembly.chunks.empty() && !assembly.chunks.back()->data.empty()) break;
  }
  const CoreVectorData& vector = assembly.chunks.back()->data.back();
  if (!vector.hasValidData() || vector.elementType != 0 || !vector.data()) return false;
  text.assign(vector.data()->begin(), vector.data()->end());
  return true;
}

}  // namespace qorvex
