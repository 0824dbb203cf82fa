#pragma once
// The result of a poll that Ctrl-C ended after what it took was converted:
// kept for the next poll, which returns it at once, so that the samples are
// not lost with the interrupted call. Kept flat (one entry per node path), it
// is handed out flat or nested as the next poll asks.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace qorvex::python {

namespace py = pybind11;

class KeptPollResult {
public:
  bool empty() const noexcept { return !flat_; }
  // With the lock: keeps `result`, made flat or nested from the nodes of `paths`.
  void keep(const py::object& result, bool flat, const std::vector<std::string>& paths);
  // With the lock: what was kept, in the form asked for; nothing is kept after.
  py::object take(bool flat);

private:
  py::object flat_;
};

}  // namespace qorvex::python
