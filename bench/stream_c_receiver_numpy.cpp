// The C receiver of bench/stream_e2e.py that hands each poll to Python the
// way a poll result must look: for every path a dict of nine new NumPy
// arrays that own a copy of the poll's samples, and the chunk's "time" dict
// of loss indicators, under the path in one flat dict; the last poll's result
// is dropped when the next one is made. What any Python poll of these frames
// must pay at least: the plain receiver, the copy into owned arrays and the
// objects, with nothing else.
//
//   stream_c_receiver_numpy PORT PATHS RATE POLL_MS SECONDS
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "c_receiver_paths.hpp"

namespace py = pybind11;

namespace {

// A new array holding a copy of `values`, made by NumPy's own call with the
// element type looked up once.
template <typename V>
py::object ownedCopy(const std::vector<V>& values) {
  auto& api = py::detail::npy_api::get();
  static PyObject* const descr = py::dtype::of<V>().release().ptr();
  Py_INCREF(descr);
  const Py_intptr_t dims[1] = {static_cast<Py_intptr_t>(values.size())};
  PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 1, dims, nullptr, nullptr, 0, nullptr);
  if (made == nullptr) throw py::error_already_set();
  std::memcpy(py::detail::array_proxy(made)->data, values.data(), values.size() * sizeof(V));
  return py::reinterpret_steal<py::object>(made);
}

struct Keys {
  py::str timestamp{"timestamp"}, x{"x"}, y{"y"}, frequency{"frequency"}, phase{"phase"}, dio{"dio"},
      trigger{"trigger"}, auxin0{"auxin0"}, auxin1{"auxin1"}, time{"time"}, dataloss{"dataloss"},
      blockloss{"blockloss"}, ratechange{"ratechange"}, invalidtimestamp{"invalidtimestamp"}, mindelta{"mindelta"};
};

py::dict toPython(const qorvex::bench::CReceiverPaths& receiver, const Keys& k) {
  py::dict result;
  receiver.forEachPath([&](const std::string& path, const qorvex::bench::CReceiverPaths::Columns& c) {
    py::dict chunk;
    chunk[k.timestamp] = ownedCopy(c.timestamp);
    chunk[k.x] = ownedCopy(c.x);
    chunk[k.y] = ownedCopy(c.y);
    chunk[k.frequency] = ownedCopy(c.frequency);
    chunk[k.phase] = ownedCopy(c.phase);
    chunk[k.dio] = ownedCopy(c.dio);
    chunk[k.trigger] = ownedCopy(c.trigger);
    chunk[k.auxin0] = ownedCopy(c.auxin0);
    chunk[k.auxin1] = ownedCopy(c.auxin1);
    py::dict time;
    time[k.trigger] = py::int_(0);
    time[k.dataloss] = py::bool_(false);
    time[k.blockloss] = py::bool_(false);
    time[k.ratechange] = py::bool_(false);
    time[k.invalidtimestamp] = py::bool_(false);
    time[k.mindelta] = py::int_(0);
    chunk[k.time] = std::move(time);
    result[py::str(path)] = std::move(chunk);
  });
  return result;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PORT PATHS RATE POLL_MS SECONDS\n", argv[0]);
    return 2;
  }
  py::scoped_interpreter interpreter;
  py::module_::import("numpy");
  const Keys keys;
  qorvex::bench::CReceiverPaths receiver(static_cast<std::uint16_t>(std::atoi(argv[1])), std::atoi(argv[2]),
                                         std::atof(argv[3]));
  py::object last;
  qorvex::bench::measurePolls(receiver, std::chrono::milliseconds(std::atoi(argv[4])), std::atof(argv[5]),
                              [&](const qorvex::bench::CReceiverPaths& r) { last = toPython(r, keys); });
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "stream_c_receiver_numpy: %s\n", e.what());
  return 1;
}
