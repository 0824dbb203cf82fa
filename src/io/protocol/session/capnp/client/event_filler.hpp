#pragma once
// Fills QXEvent records, the poll format, from fetched or streamed values:
// numbers and complex values many to an event, strings one, vectors one block
// of at most 4,194,000 bytes per event.
#include "io/protocol/session/client-async/stream_value.hpp"
#include "qorvex/records.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorvex {

constexpr std::size_t kVectorBlockBytes = 4194000;
constexpr std::size_t kVectorBlockDataOffset = 296;

// The QXValueType_enum code of the value's member (a vector's own code).
std::uint32_t valueTypeOf(const qorvex_capnp::Value::Reader& value);
// Writes the upper-cased path; a path of more than 255 bytes throws.
void writeEventPath(QXEvent& event, const std::string& path);
// The value type of the events of a streamed value on `path`. A vector is
// written as vector blocks whatever code it names: one naming a known code
// of another layout is corrupted data (error log and the corrupted-data
// QXException); an unknown code is left to the stream's own type check.
std::uint32_t streamedValueType(const StreamValue& value, const std::string& path);
// Throws what filling the value would throw (no value, unknown member,
// invalid element type, over-long string), before anything is written.
void checkFillable(const StreamValue& value);
// Fills the event with the next part of one value (count 1).
void fillEventFromValue(StreamValue& value, QXEvent& event);

namespace detail {
// Entries of one member that fit into one event.
std::size_t entriesPerEvent(const qorvex_capnp::Value::Reader& value);
bool sameMemberAndFillable(qorvex_capnp::Value::Which member, const StreamValue& next);
// Writes entry `index` from the value's next bytes and counts them delivered;
// true when the value is fully delivered then.
bool writeEntry(StreamValue& value, QXEvent& event, std::size_t index);
}  // namespace detail

// One poll event from the front values of one path's queue; returns how many
// values were fully delivered. A failure of the first value is thrown; a later
// value that cannot join (another member, or one that would fail) ends the
// event before it, so it is first at the next poll.
template <typename Iterator>
std::size_t fillPollEvent(const std::string& path, Iterator first, Iterator last, QXEvent& event) {
  if (first == last) return 0;
  checkFillable(*first);
  const auto value = first->reader().getValue();
  const std::size_t most = detail::entriesPerEvent(value);
  const auto member = value.which();
  event.value.untyped = event.data;
  writeEventPath(event, path);
  event.valueType = valueTypeOf(value);
  event.count = 0;
  std::size_t written = 0;
  std::size_t delivered = 0;
  for (Iterator it = first; it != last && written < most;) {
    if (it != first && !detail::sameMemberAndFillable(member, *it)) break;
    if (!detail::writeEntry(*it, event, written++)) break;
    ++delivered;
    ++it;
  }
  event.count = static_cast<std::uint32_t>(written);
  return delivered;
}

}  // namespace qorvex
