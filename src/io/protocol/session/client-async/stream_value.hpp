#pragma once
// One received value kept for delivery into poll events, with a count of the
// payload bytes already delivered, so that a vector larger than one event is
// delivered over several polls.
#include "qorvex/session/session_protocol.capnp.h"

#include <capnp/message.h>
#include <kj/array.h>

#include <cstdint>

namespace qorvex {

using AnnotatedValueReader = qorvex_capnp::AnnotatedValue::Reader;

class StreamValue {
public:
  virtual ~StreamValue() = default;
  virtual AnnotatedValueReader reader() const = 0;

  void addDeliveredBytes(std::uint64_t n) noexcept { delivered_ += n; }
  std::uint64_t deliveredBytes() const noexcept { return delivered_; }
  // Bytes of the value's payload: 8 for numbers, 16 for complex, the text's
  // or data's length otherwise; an unknown member throws.
  std::uint64_t payloadSize() const;
  // True for a value without `value`, or once its payload went out.
  bool fullyDelivered() const;
  std::uint64_t timestamp() const;

private:
  std::uint64_t delivered_ = 0;
};

// The value's time stamp; 0 when its metadata has no data word.
std::uint64_t timestampOf(const AnnotatedValueReader& value);

// A copy in one flat array of its own, so that the received message can go.
class OwnedStreamValue : public StreamValue {
public:
  explicit OwnedStreamValue(const AnnotatedValueReader& source);
  OwnedStreamValue(OwnedStreamValue&&) noexcept = default;
  OwnedStreamValue& operator=(OwnedStreamValue&&) noexcept = default;

  AnnotatedValueReader reader() const override { return reader_; }
  // Words of the copy, the root pointer included.
  std::size_t wordCount() const noexcept { return words_.size(); }

private:
  kj::Array<capnp::word> words_;
  AnnotatedValueReader reader_;
};

// A value in a message owned elsewhere.
class StreamValueView : public StreamValue {
public:
  explicit StreamValueView(AnnotatedValueReader reader) : reader_(reader) {}
  AnnotatedValueReader reader() const override { return reader_; }

private:
  AnnotatedValueReader reader_;
};

}  // namespace qorvex
