#pragma once
// What a Python poll of demodulator paths must hand back, made the cheapest
// way NumPy allows, for the benchmarks' baselines: per path a dict of nine
// new arrays owning the path's samples and the chunk's "time" dict of loss
// indicators, under the path in one flat dict. With `copy` false the arrays
// are left uninitialised: the cost of the objects alone.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <vector>

#include "c_receiver_paths.hpp"

namespace qorvex::bench {

namespace py = pybind11;

class PollResultMaker {
public:
  template <typename Paths>
  py::dict make(const Paths& paths, bool copy) const {
    py::dict result;
    paths.forEachPath([&](const std::string& path, const CReceiverPaths::Columns& c) {
      py::dict chunk;
      chunk[timestamp_] = column(c.timestamp, copy);
      chunk[x_] = column(c.x, copy);
      chunk[y_] = column(c.y, copy);
      chunk[frequency_] = column(c.frequency, copy);
      chunk[phase_] = column(c.phase, copy);
      chunk[dio_] = column(c.dio, copy);
      chunk[trigger_] = column(c.trigger, copy);
      chunk[auxin0_] = column(c.auxin0, copy);
      chunk[auxin1_] = column(c.auxin1, copy);
      py::dict time;
      time[trigger_] = py::int_(0);
      time[dataloss_] = py::bool_(false);
      time[blockloss_] = py::bool_(false);
      time[ratechange_] = py::bool_(false);
      time[invalidtimestamp_] = py::bool_(false);
      time[mindelta_] = py::int_(0);
      chunk[time_] = std::move(time);
      result[py::str(path)] = std::move(chunk);
    });
    return result;
  }

private:
  // A new array of the column's length, made by NumPy's own call with the
  // element type looked up once; holding a copy of the column when `copy`.
  template <typename V>
  static py::object column(const std::vector<V>& values, bool copy) {
    auto& api = py::detail::npy_api::get();
    static PyObject* const descr = py::dtype::of<V>().release().ptr();
    Py_INCREF(descr);
    const Py_intptr_t dims[1] = {static_cast<Py_intptr_t>(values.size())};
    PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 1, dims, nullptr, nullptr, 0, nullptr);
    if (made == nullptr) throw py::error_already_set();
    if (copy) std::memcpy(py::detail::array_proxy(made)->data, values.data(), values.size() * sizeof(V));
    return py::reinterpret_steal<py::object>(made);
  }

  py::str timestamp_{"timestamp"}, x_{"x"}, y_{"y"}, frequency_{"frequency"}, phase_{"phase"}, dio_{"dio"},
      trigger_{"trigger"}, auxin0_{"auxin0"}, auxin1_{"auxin1"}, time_{"time"}, dataloss_{"dataloss"},
      blockloss_{"blockloss"}, ratechange_{"ratechange"}, invalidtimestamp_{"invalidtimestamp"},
      mindelta_{"mindelta"};
};

}  // namespace qorvex::bench
