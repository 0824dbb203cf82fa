#pragma once
// The NumPy column arrays of demodulator samples, filled from sample records
// at the end of what they hold. Room is made with the interpreter lock held;
// filling needs no lock (the arrays are not yet the caller's), so a poll can
// move each event's samples into them while it waits. The arrays go to the
// caller cut to the samples held: the same arrays a one-time conversion
// makes, without a second copy of the samples.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qxInterface/qxCore/nodes/core_samples.hpp"

namespace qorvex::python {

namespace py = pybind11;

class DemodColumns {
public:
  // With the lock: arrays with room for `capacity` samples, none held.
  explicit DemodColumns(std::size_t capacity);

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  // With the lock: room for at least `capacity` samples, keeping those held.
  void reserve(std::size_t capacity);
  // No lock needed; the caller made room for `count` more.
  void append(const CoreDemodSample* records, std::size_t count) noexcept;
  // The same from records in the event layout, at any alignment.
  void append(const std::uint8_t* records, std::size_t count) noexcept;
  // The samples held, as records, after those `out` holds.
  void copyTo(std::vector<CoreDemodSample>& out) const;
  // With the lock: the columns, cut to the samples held and given `shape`
  // (whose cells number them), into `dict` by their keys. They stay held
  // here as well until `release`, so that a conversion that fails after
  // this (no memory) loses none of them.
  void placeInto(py::dict& dict, const std::vector<py::ssize_t>& shape);
  // After `placeInto`: the columns are the caller's alone; this is left empty.
  void release() noexcept;

private:
  template <typename F>
  void forEachColumn(F&& f);
  // Takes the arrays' data pointers, for filling without the lock.
  void bind();

  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // Held as plain objects: a default array_t would make an empty array for
  // each column of each path, only to be replaced.
  template <typename V>
  struct Column {
    using value_type = V;
    py::object array;
  };
  Column<std::uint64_t> timestamp_;
  Column<double> x_, y_, frequency_, phase_;
  Column<std::uint32_t> dio_, trigger_;
  Column<double> auxin0_, auxin1_;
  struct Pointers {
    std::uint64_t* timestamp = nullptr;
    double *x = nullptr, *y = nullptr, *frequency = nullptr, *phase = nullptr;
    std::uint32_t *dio = nullptr, *trigger = nullptr;
    double *auxin0 = nullptr, *auxin1 = nullptr;
  } out_;
};

}  // namespace qorvex::python
