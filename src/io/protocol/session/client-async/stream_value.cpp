#include "io/protocol/session/client-async/stream_value.hpp"

#include "utils/exception/qx_exception.hpp"

#include <capnp/serialize.h>

#include <cstring>

namespace qorvex {

namespace {
using Value = qorvex_capnp::Value;
}

std::uint64_t timestampOf(const AnnotatedValueReader& value) { return value.getMetadata().getTimestamp(); }

std::uint64_t StreamValue::payloadSize() const {
  const Value::Reader value = reader().getValue();
  switch (value.which()) {
    case Value::INT64:
    case Value::DOUBLE: return 8;
    case Value::COMPLEX: return 16;
    case Value::STRING: return value.getString().size();
    case Value::VECTOR_DATA: return value.getVectorData().getData().size();
  }
  QX_THROW(QXException("Value::Reader contains an unknown union alternative"));
}

bool StreamValue::fullyDelivered() const {
  const AnnotatedValueReader value = reader();
  if (!value.hasValue()) return true;
  return delivered_ >= payloadSize();
}

std::uint64_t StreamValue::timestamp() const { return timestampOf(reader()); }

OwnedStreamValue::OwnedStreamValue(const AnnotatedValueReader& source) {
  // One extra word holds the copy's root pointer.
  const std::size_t words = source.totalSize().wordCount + 1;
  words_ = kj::heapArray<capnp::word>(words);
  std::memset(words_.begin(), 0, words * sizeof(capnp::word));
  capnp::FlatMessageBuilder builder(words_);
  builder.setRoot(source);
  reader_ = capnp::readMessageUnchecked<qorvex_capnp::AnnotatedValue>(words_.begin());
}

}  // namespace qorvex
