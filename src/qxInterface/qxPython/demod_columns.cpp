#include "qxInterface/qxPython/demod_columns.hpp"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace qorvex::python {

template <typename F>
void DemodColumns::forEachColumn(F&& f) {
  // The order of the keys in the caller's dict.
  f("timestamp", timestamp_);
  f("x", x_);
  f("y", y_);
  f("frequency", frequency_);
  f("phase", phase_);
  f("dio", dio_);
  f("trigger", trigger_);
  f("auxin0", auxin0_);
  f("auxin1", auxin1_);
}

DemodColumns::DemodColumns(std::size_t capacity) : capacity_(capacity) {
  forEachColumn([capacity](const char*, auto& column) {
    using Column = std::remove_reference_t<decltype(column)>;
    column = Column(static_cast<py::ssize_t>(capacity));
  });
  bind();
}

void DemodColumns::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // New arrays and a copy of what is held: growing in place would zero the
  // new room, touching memory that may never be filled.
  forEachColumn([this, capacity](const char*, auto& column) {
    using Column = std::remove_reference_t<decltype(column)>;
    Column grown(static_cast<py::ssize_t>(capacity));
    if (size_ != 0) std::memcpy(grown.mutable_data(), column.data(), size_ * sizeof(typename Column::value_type));
    column = std::move(grown);
  });
  capacity_ = capacity;
  bind();
}

void DemodColumns::bind() {
  out_ = {timestamp_.mutable_data(), x_.mutable_data(),      y_.mutable_data(),
          frequency_.mutable_data(), phase_.mutable_data(),  dio_.mutable_data(),
          trigger_.mutable_data(),   auxin0_.mutable_data(), auxin1_.mutable_data()};
}

namespace {
// One field of the record at `record`, which need not be aligned.
template <typename F>
F field(const std::uint8_t* record, std::size_t offset) noexcept {
  F value;
  std::memcpy(&value, record + offset, sizeof(F));
  return value;
}
}  // namespace

void DemodColumns::append(const std::uint8_t* records, std::size_t count) noexcept {
  static_assert(kSameLayoutAsEvent<CoreDemodSample> && sizeof(CoreDemodSample) == 64);
  const std::size_t at = size_;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records + i * sizeof(CoreDemodSample);
    out_.timestamp[at + i] = field<std::uint64_t>(r, offsetof(CoreDemodSample, timestamp));
    out_.x[at + i] = field<double>(r, offsetof(CoreDemodSample, x));
    out_.y[at + i] = field<double>(r, offsetof(CoreDemodSample, y));
    out_.frequency[at + i] = field<double>(r, offsetof(CoreDemodSample, frequency));
    out_.phase[at + i] = field<double>(r, offsetof(CoreDemodSample, phase));
    out_.dio[at + i] = field<std::uint32_t>(r, offsetof(CoreDemodSample, dio));
    out_.trigger[at + i] = field<std::uint32_t>(r, offsetof(CoreDemodSample, trigger));
    out_.auxin0[at + i] = field<double>(r, offsetof(CoreDemodSample, auxin0));
    out_.auxin1[at + i] = field<double>(r, offsetof(CoreDemodSample, auxin1));
  }
  size_ += count;
}

void DemodColumns::append(const CoreDemodSample* records, std::size_t count) noexcept {
  append(reinterpret_cast<const std::uint8_t*>(records), count);
}

void DemodColumns::moveInto(py::dict& dict, const std::vector<py::ssize_t>& shape) {
  forEachColumn([&](const char* key, auto& column) {
    // Shrinks in place (the allocator keeps the block, now shorter).
    column.resize(shape, false);
    dict[key] = std::move(column);
  });
  size_ = 0;
  capacity_ = 0;
  out_ = {};
}

}  // namespace qorvex::python
