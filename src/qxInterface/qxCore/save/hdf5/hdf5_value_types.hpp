#pragma once
// The nine value types of HDF5 result columns, in the order the group
// writers write them, with their file datatypes.
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorvex::detail {

// Named columns of one value type, written in name order.
template <typename V>
using ColumnMap = std::map<std::string, std::vector<V>>;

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
