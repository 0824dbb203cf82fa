#pragma once
// Reading a received QXEvent: its path and little-endian fields of its
// values. The values are in the event's value area, or, after a lending poll,
// where they were received (`value` points there; the poll checked that the
// records fill no more than a value area). Every read is bounded by the size
// of a value area, whatever the event's count or lengths claim.
#include <qorvex/records.h>

#include "io/protocol/device/qxcom/value_types.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace qorvex {

// The path as stored, up to its first NUL (at most 256 characters).
std::string eventPath(const QXEvent& event);
// The path lower-cased character by character.
std::string eventPathLowerCase(const QXEvent& event);
// The same into `path`, whose memory is reused (for callers that run per event).
void eventPathLowerCase(const QXEvent& event, std::string& path);
// True when the value type is not 0 and the count is above 0.
inline bool eventHasValue(const QXEvent& event) noexcept { return event.valueType != 0 && event.count > 0; }

// The first byte of the event's values.
inline const std::uint8_t* eventValues(const QXEvent& event) noexcept {
  return event.value.untyped != nullptr ? static_cast<const std::uint8_t*>(event.value.untyped) : event.data;
}

namespace detail {

// Offset of record i of `stride` bytes; throws QXOutOfRangeException when the
// record does not lie wholly inside the value area.
std::uint64_t recordOffset(std::uint64_t i, std::uint64_t stride);

// A field of type F at `offset`; the caller has checked the bounds.
template <typename F>
F readField(const QXEvent& event, std::uint64_t offset) noexcept {
  F value;
  std::memcpy(&value, eventValues(event) + offset, sizeof(F));
  return value;
}

}  // namespace detail
}  // namespace qorvex
