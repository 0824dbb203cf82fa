#pragma once
// The nine value types of HDF5 result columns, in the order the group
// writers write them, with their file datatypes.
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qorvex::detail {

// The values of one column: its own, a run of values it borrows, or a
// gatherer that copies them out of the records they belong to (so a chunk's
// columns are written without a full copy of each). Borrowed values and
// records must outlive the column.
template <typename V>
class Column {
public:
  using Gather = std::function<void(std::size_t from, std::size_t count, V* out)>;

  Column() = default;
  Column(std::vector<V> values) : owned_(std::move(values)), size_(owned_.size()) {}  // NOLINT: a column of values
  static Column borrow(const V* values, std::size_t size) {
    Column c;
    c.borrowed_ = values;
    c.size_ = size;
    return c;
  }
  static Column gather(std::size_t size, Gather gather) {
    Column c;
    c.size_ = size;
    c.gather_ = std::move(gather);
    return c;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The values as one run in memory, or nullptr when they must be gathered.
  const V* contiguous() const noexcept { return gather_ ? nullptr : borrowed_ != nullptr ? borrowed_ : owned_.data(); }
  // Copies values [from, from + count) to out.
  void copyTo(std::size_t from, std::size_t count, V* out) const {
    if (gather_) {
      gather_(from, count, out);
    } else {
      std::copy_n(contiguous() + from, count, out);
    }
  }
  std::vector<V> values() const {
    std::vector<V> all(size_);
    copyTo(0, size_, all.data());
    return all;
  }

private:
  std::vector<V> owned_;
  const V* borrowed_ = nullptr;
  std::size_t size_ = 0;
  Gather gather_;
};

// Named columns of one value type, written in name order.
template <typename V>
using ColumnMap = std::map<std::string, Column<V>>;

template <typename V>
struct ValueTypeTag {
  using type = V;
};

// Calls f(ValueTypeTag<V>{}) for float, double, uint8, uint16, uint32,
// uint64, int32, int64, string, in this order.
template <typename F>
void forEachValueType(F&& f) {
  f(ValueTypeTag<float>{});
  f(ValueTypeTag<double>{});
  f(ValueTypeTag<std::uint8_t>{});
  f(ValueTypeTag<std::uint16_t>{});
  f(ValueTypeTag<std::uint32_t>{});
  f(ValueTypeTag<std::uint64_t>{});
  f(ValueTypeTag<std::int32_t>{});
  f(ValueTypeTag<std::int64_t>{});
  f(ValueTypeTag<std::string>{});
}

// The datatype of V, for the file and for memory alike (native little-endian
// numbers; strings variable-length UTF-8).
template <typename V>
Hdf5Handle makeDatatype();

}  // namespace qorvex::detail
