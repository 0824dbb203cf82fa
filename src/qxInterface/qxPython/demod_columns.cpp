#include "qxInterface/qxPython/demod_columns.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "qxInterface/qxPython/interned_keys.hpp"

namespace qorvex::python {

namespace {

enum Key { kTimestamp, kX, kY, kFrequency, kPhase, kDio, kTrigger, kAuxin0, kAuxin1, kKeys };

// The column keys in the order of the caller's dict.
const std::array<py::handle, kKeys>& columnKeys() {
  static const auto keys =
      internedKeys({"timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"});
  return keys;
}

// A new one-dimensional array of `count` elements that owns its data. Made
// through NumPy's own call with the element type kept for the interpreter's
// life: the general array constructor allocates shape and stride vectors and
// looks the type up again for each of the nine arrays of every path.
template <typename V>
py::object newColumn(std::size_t count) {
  auto& api = py::detail::npy_api::get();
  static PyObject* const descr = py::dtype::of<V>().release().ptr();
  Py_INCREF(descr);  // taken by the call, even when it fails
  const Py_intptr_t dims[1] = {static_cast<Py_intptr_t>(count)};
  PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 1, dims, nullptr, nullptr, 0, nullptr);
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

template <typename V>
V* columnData(const py::object& array) {
  return reinterpret_cast<V*>(py::detail::array_proxy(array.ptr())->data);
}

}  // namespace

template <typename F>
void DemodColumns::forEachColumn(F&& f) {
  // The order of the keys in the caller's dict.
  const auto& keys = columnKeys();
  f(keys[kTimestamp], timestamp_);
  f(keys[kX], x_);
  f(keys[kY], y_);
  f(keys[kFrequency], frequency_);
  f(keys[kPhase], phase_);
  f(keys[kDio], dio_);
  f(keys[kTrigger], trigger_);
  f(keys[kAuxin0], auxin0_);
  f(keys[kAuxin1], auxin1_);
}

DemodColumns::DemodColumns(std::size_t capacity) : capacity_(capacity) {
  forEachColumn([capacity](py::handle, auto& column) {
    using Column = std::remove_reference_t<decltype(column)>;
    column.array = newColumn<typename Column::value_type>(capacity);
  });
  bind();
}

void DemodColumns::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // New arrays and a copy of what is held: growing in place would zero the
  // new room, touching memory that may never be filled.
  try {
    forEachColumn([this, capacity](py::handle, auto& column) {
      using V = typename std::remove_reference_t<decltype(column)>::value_type;
      py::object grown = newColumn<V>(capacity);
      if (size_ != 0) std::memcpy(columnData<V>(grown), columnData<V>(column.array), size_ * sizeof(V));
      column.array = std::move(grown);
    });
  } catch (...) {
    // Columns grown before the failure hold the samples too, and their old
    // arrays are gone: filling goes on into the arrays held, room as before.
    bind();
    throw;
  }
  capacity_ = capacity;
  bind();
}

void DemodColumns::bind() {
  out_ = {columnData<std::uint64_t>(timestamp_.array), columnData<double>(x_.array),
          columnData<double>(y_.array),                 columnData<double>(frequency_.array),
          columnData<double>(phase_.array),             columnData<std::uint32_t>(dio_.array),
          columnData<std::uint32_t>(trigger_.array),    columnData<double>(auxin0_.array),
          columnData<double>(auxin1_.array)};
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

void DemodColumns::copyTo(std::vector<CoreDemodSample>& out) const {
  out.reserve(out.size() + size_);
  for (std::size_t i = 0; i < size_; ++i) {
    out.push_back({out_.timestamp[i], out_.x[i], out_.y[i], out_.frequency[i], out_.phase[i], out_.dio[i],
                   out_.trigger[i], out_.auxin0[i], out_.auxin1[i]});
  }
}

void DemodColumns::placeInto(py::dict& dict, const std::vector<py::ssize_t>& shape) {
  // Columns made to the exact size of one-dimensional results go as they are.
  if (shape.size() != 1 || size_ != capacity_) {
    try {
      // Shrinks in place (the allocator keeps the block, now shorter).
      forEachColumn([&](py::handle, auto& column) {
        py::reinterpret_borrow<py::array>(column.array).resize(shape, false);
      });
    } catch (...) {
      // Some columns are cut, none lost a sample held: room is only what
      // every column has, and their blocks may have moved.
      capacity_ = size_;
      bind();
      throw;
    }
    capacity_ = size_;
    bind();
  }
  forEachColumn([&](py::handle key, auto& column) {
    if (PyDict_SetItem(dict.ptr(), key.ptr(), column.array.ptr()) != 0) throw py::error_already_set();
  });
}

void DemodColumns::release() noexcept {
  forEachColumn([](py::handle, auto& column) { column.array = py::object(); });
  size_ = 0;
  capacity_ = 0;
  out_ = {};
}

}  // namespace qorvex::python
