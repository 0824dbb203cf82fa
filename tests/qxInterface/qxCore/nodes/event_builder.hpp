#pragma once
// Builds received QXEvents in the in-event layouts of every value type, for
// tests of the event-to-node road (and for the simulated server's tests).
// Records are packed field by field, little-endian, at the stride that the
// shared value-type table gives.
#include <qorvex/records.h>

#include "io/protocol/device/qxcom/value_types.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorvex::testing {

// A zero-terminated name in a field of N bytes.
template <std::size_t N>
struct FixedName {
  char bytes[N]{};
  explicit FixedName(const std::string& name) { std::memcpy(bytes, name.data(), std::min(name.size(), N - 1)); }
};

// Four padding bytes inside a record.
struct Pad4 {
  std::uint32_t zero = 0;
};

class EventBuilder {
public:
  EventBuilder(std::uint32_t valueType, const std::string& path) : event_(std::make_unique<QXEvent>()) {
    event_->valueType = valueType;
    event_->count = 0;
    std::memset(event_->path, 0, sizeof(event_->path));
    std::memcpy(event_->path, path.data(), std::min(path.size(), sizeof(event_->path) - 1));
    event_->value.untyped = event_->data;
    std::memset(event_->data, 0, 4096);
    const ValueTypeInfo* info = findValueType(valueType);
    stride_ = info && info->layout == ValueLayout::Records ? info->recordSize : 0;
  }

  // Appends one record made of the given fields, packed in order, and pads it
  // to the value type's stride.
  template <typename... F>
  EventBuilder& record(const F&... fields) {
    if (stride_ == 0) throw std::logic_error("value type has no fixed records");
    std::size_t at = static_cast<std::size_t>(event_->count) * stride_;
    std::memset(event_->data + at, 0, stride_);
    std::size_t used = 0;
    ((std::memcpy(event_->data + at + used, &fields, sizeof(F)), used += sizeof(F)), ...);
    if (used > stride_) throw std::logic_error("record larger than its stride");
    ++event_->count;
    return *this;
  }

  // Raw bytes at an offset of the value area (single-record types).
  EventBuilder& bytes(std::size_t offset, const void* data, std::size_t size) {
    std::memcpy(event_->data + offset, data, size);
    return *this;
  }
  template <typename F>
  EventBuilder& field(std::size_t offset, const F& value) {
    return bytes(offset, &value, sizeof(F));
  }
  EventBuilder& count(std::uint32_t n) {
    event_->count = n;
    return *this;
  }

  const QXEvent& event() const { return *event_; }
  std::unique_ptr<QXEvent> take() { return std::move(event_); }

private:
  std::unique_ptr<QXEvent> event_;
  std::size_t stride_ = 0;
};

// Demodulator samples at the given timestamps; x is the index, y twice it.
inline std::unique_ptr<QXEvent> demodEvent(const std::string& path, const std::vector<std::uint64_t>& timestamps) {
  EventBuilder b(QX_VALUE_TYPE_DEMOD_SAMPLE, path);
  double i = 0;
  for (std::uint64_t ts : timestamps) {
    b.record(ts, i, 2 * i, 1e3, 0.5, std::uint32_t{7}, std::uint32_t{3}, 0.25, 0.75);
    i += 1;
  }
  return b.take();
}

// Evenly spaced timestamps first, first + step, ... (n of them).
inline std::vector<std::uint64_t> evenTimestamps(std::uint64_t first, std::uint64_t step, std::size_t n) {
  std::vector<std::uint64_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = first + i * step;
  return out;
}

// A byte array event (type 7) or, with a timestamp, type 38.
inline std::unique_ptr<QXEvent> byteArrayEvent(const std::string& path, const std::string& bytes) {
  EventBuilder b(QX_VALUE_TYPE_BYTE_ARRAY, path);
  b.field(0, static_cast<std::uint32_t>(bytes.size())).bytes(4, bytes.data(), bytes.size()).count(1);
  return b.take();
}

inline std::unique_ptr<QXEvent> byteArrayEvent(const std::string& path, std::uint64_t timestamp,
                                               const std::string& bytes) {
  EventBuilder b(QX_VALUE_TYPE_BYTE_ARRAY_TS, path);
  b.field(0, timestamp).field(8, static_cast<std::uint32_t>(bytes.size())).bytes(12, bytes.data(), bytes.size()).count(1);
  return b.take();
}

}  // namespace qorvex::testing
