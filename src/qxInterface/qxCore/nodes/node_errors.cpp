#include "qxInterface/qxCore/nodes/node_errors.hpp"

#include "utils/exception/qx_exception.hpp"

#include <string>

namespace qorvex {

void throwExceptionIllegalIndex(std::uint64_t index) {
  QX_THROW(QXAPIException("Illegal signal index " + std::to_string(index) + "."));
}

void throwLastDataChunkNotFound() { QX_THROW(QXAPIException("Accessing last data chunk on empty data.")); }

void throwNoneHasNoChunks() { QX_THROW(QXException("qxNodeNone does not contain data chunks.")); }

}  // namespace qorvex
