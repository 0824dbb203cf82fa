#pragma once
// The errors that node containers and record selectors raise.
#include <cstdint>

namespace qorvex {

// QXAPIException "Illegal signal index <index>.".
[[noreturn]] void throwExceptionIllegalIndex(std::uint64_t index);
// QXAPIException "Accessing last data chunk on empty data.".
[[noreturn]] void throwLastDataChunkNotFound();
// QXException "qxNodeNone does not contain data chunks.".
[[noreturn]] void throwNoneHasNoChunks();

}  // namespace qorvex
