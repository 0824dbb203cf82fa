#include "qxInterface/qxPython/py_multi_set.hpp"

#include "qxInterface/qxPython/interruptible_wait.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {

namespace py = pybind11;

py::object setPairsOf(const py::object& items) {
  if (!PyMapping_Check(items.ptr()) || PySequence_Check(items.ptr()) || !py::hasattr(items, "items")) return items;
  return py::list(items.attr("items")());
}

std::vector<SetEntry> collectSetEntries(const py::handle& items) {
  const Py_ssize_t n = PyObject_Size(items.ptr());
  if (n < 0) throw py::error_already_set();
  std::vector<SetEntry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::object entry = items[py::int_(i)];
    PyObject* iterator = PyObject_GetIter(entry.ptr());
    if (iterator == nullptr) {
      // Only a TypeError says the entry is no pair; anything else (no
      // memory) is raised as it is.
      if (PyErr_ExceptionMatches(PyExc_TypeError) == 0) throw py::error_already_set();
      PyErr_Clear();
      throw py::type_error(std::string("Object of type '") + Py_TYPE(entry.ptr())->tp_name +
                           "' is not an instance of 'iterable'");
    }
    Py_DECREF(iterator);
    const Py_ssize_t size = PyObject_Size(entry.ptr());
    if (size < 0) throw py::error_already_set();
    if (size != 2) QX_THROW(QXException("Path and value must form a pair in the list."));
    SetEntry out;
    out.path = py::str("").attr("join")(entry[py::int_(0)]).cast<std::string>();
    py::object value = entry[py::int_(1)];
    if (isIntegral(value)) {
      out.value = castPyToInt64(value);
    } else if (auto d = pyAsDouble(value)) {
      out.value = *d;
    } else if (auto c = pyAsComplex(value)) {
      out.value = *c;
    } else if (auto t = pyAsWideText(value)) {
      out.value = std::move(*t);
    } else {
      VectorArgument vector = pythonToQxVector(value);
      vector.keepPrivateCopy();
      out.value = std::move(vector);
    }
    entries.push_back(std::move(out));
  }
  return entries;
}

void applySetEntries(const std::vector<SetEntry>& entries, const SetTarget& target) {
  for (const SetEntry& e : entries) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::int64_t>) {
            target.setInt(e.path, v);
          } else if constexpr (std::is_same_v<V, double>) {
            target.setDouble(e.path, v);
          } else if constexpr (std::is_same_v<V, std::complex<double>>) {
            target.setComplex(e.path, v);
          } else if constexpr (std::is_same_v<V, std::u16string>) {
            target.setText(e.path, wideTextToUtf8(v));
          } else {
            target.setVector(e.path, v);
          }
        },
        e.value);
  }
}

void applySetEntriesInterruptibly(const std::vector<SetEntry>& entries, const SetTarget& target) {
  withoutInterpreterLock([&] { applySetEntries(entries, target); });
}

}  // namespace qorvex::python
