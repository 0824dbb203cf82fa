#pragma once
// Where the placeholders of a fill go among the samples of a stream: each
// before the first sample with a larger timestamp, as the samples arrive and
// when kept samples are checked again. One walk for both, so that they
// cannot place them differently.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qxInterface/qxCore/nodes/node_element_traits.hpp"

namespace qorvex {

// A placeholder of the element type: its default, at `timestamp`.
template <typename T>
T placeholderSample(std::uint64_t timestamp) {
  T element = NodeElementTraits<T>::makeDefault();
  element.timestamp = timestamp;
  return element;
}

// Walks `count` samples in order, whose timestamps `timestampAt(i)` gives,
// with the ascending `missing` timestamps merged in: `placeholder(timestamp)`
// for each missing one before the first sample with a larger timestamp (those
// after the last sample are not walked), `samples(from, to)` for each run of
// samples between two.
template <typename TimestampAt, typename Placeholder, typename Samples>
void walkWithPlaceholders(std::uint64_t count, TimestampAt timestampAt, std::span<const std::uint64_t> missing,
                          Placeholder placeholder, Samples samples) {
  std::size_t m = 0;
  for (std::uint64_t i = 0; i < count;) {
    for (; m < missing.size() && missing[m] < timestampAt(i); ++m) placeholder(missing[m]);
    std::uint64_t end = i + 1;
    while (end < count && (m == missing.size() || missing[m] >= timestampAt(end))) ++end;
    samples(i, end);
    i = end;
  }
}

}  // namespace qorvex
