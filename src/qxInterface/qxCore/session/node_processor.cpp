#include "qxInterface/qxCore/session/node_processor.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"

namespace qorvex {

void Processor::visit(qxData<BriskDemodulatorVectorData>& node) {
  for (auto& chunk : node.chunks) {
    for (BriskDemodulatorVectorData& element : chunk->data) {
      // Data decoded by a poll converter is in ticks already.
      if (element.dtInTicks()) continue;
      element.convertDtToTicks(session_->getTimeBase(node.path()), session_->getMaxDemodRate(node.path()));
    }
  }
}

void Processor::visit(qxData<BriskScopeVectorData>& node) {
  DeviceTypeHolder holder{session_, deviceIdFromPath(node.path())};
  for (auto& chunk : node.chunks) {
    for (BriskScopeVectorData& element : chunk->data) {
      // Scaled already when the elements are doubles or complex doubles.
      if (element.elementType == QX_VECTOR_ELEMENT_TYPE_DOUBLE ||
          element.elementType == QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE) {
        continue;
      }
      element.convertSamples(ensureDeviceTypeAndOptions(holder).type());
    }
  }
}

void runProcessorVisitor(ClientSession& session, QxNode& node) {
  Processor processor(session);
  node.accept(processor);
}

}  // namespace qorvex
