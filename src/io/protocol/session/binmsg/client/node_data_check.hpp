#pragma once
// Whether the value bytes of a received data message hold exactly the values
// its count announces. Readers of an event trust its count, so a message
// that claims more values than it carries would hand out stale or invented
// samples; one that claims fewer would hide the rest.
#include <cstddef>
#include <cstdint>

namespace qorvex {

// Records of a fixed size: count × record size bytes. Byte arrays: count
// length-prefixed arrays filling the bytes exactly. Vector blocks: count 1,
// the announced payload in full and whole elements. A header with items
// (PWA waves): the bins its header announces, exactly. Value types without a
// countable layout (scope waves, unknown codes) pass.
bool valueBytesMatchCount(std::uint32_t valueType, std::uint32_t count, const std::uint8_t* values,
                          std::size_t size) noexcept;

// The number of values a message announces, as its error names it: the
// header's item count for a record of items (PWA bins), else `count`.
std::uint64_t announcedValues(std::uint32_t valueType, std::uint32_t count, const std::uint8_t* values,
                              std::size_t size) noexcept;

// Reports corrupted data when the value bytes do not match the count.
void checkValueBytesMatchCount(std::uint32_t valueType, std::uint32_t count, const std::uint8_t* values,
                               std::size_t size);

}  // namespace qorvex
