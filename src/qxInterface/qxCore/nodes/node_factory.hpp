#pragma once
// Typed node containers made from a value-type code.
#include <qorvex/records.h>

#include "qxInterface/qxCore/nodes/qx_node.hpp"

#include <cstdint>
#include <memory>

namespace qorvex {

// A new empty container (no chunk) of the element type of `valueType`.
// Byte arrays with timestamp (38) become CoreString nodes from API level 6 on.
// Unknown codes throw QXException "Unknown node type (<code>). Consider to
// upgrade the Tessra API.".
std::unique_ptr<QxNode> makeEmptyNode(std::uint32_t valueType, int apiLevel);
// The same, holding exactly one empty chunk.
std::unique_ptr<QxNode> makeNodeWithOneChunk(std::uint32_t valueType, int apiLevel);
// makeNodeWithOneChunk for the event's value type.
std::unique_ptr<QxNode> makeNodeForEvent(const QXEvent& event, int apiLevel);

}  // namespace qorvex
