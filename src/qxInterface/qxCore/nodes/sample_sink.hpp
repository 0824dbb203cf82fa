#pragma once
// Where the records of a node's sample events go instead of its chunk while
// a caller converts samples as they arrive: straight from the received
// event, one copy fewer. The chunk still runs loss detection and fill and
// keeps its state and timestamps; only the records (and the placeholders of
// missing samples, in their place) go to the sink.
#include <cstddef>
#include <cstdint>

namespace qorvex {

template <typename T>
class SampleSink {
public:
  virtual ~SampleSink() = default;
  // Room for `count` more samples; false leaves them to the chunk.
  virtual bool makeRoom(std::size_t count) noexcept = 0;
  // `count` records in the event layout of T, at any alignment.
  virtual void appendRecords(const std::uint8_t* records, std::size_t count) noexcept = 0;
  virtual void appendSample(const T& sample) noexcept = 0;
};

}  // namespace qorvex
