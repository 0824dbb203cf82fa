#pragma once
// The result of a poll that Ctrl-C ended after what it took was converted:
// kept for the next poll, which returns it at once, so that the samples are
// not lost with the interrupted call. Kept in the form it was made in, it is
// handed out as it is, or made flat or nested as the next poll asks.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace qorvex::python {

namespace py = pybind11;

class KeptPollResult {
public:
  bool empty() const noexcept { return !result_; }
  // With the lock: keeps `result`, flat (keyed by node path) or nested by path
  // level; a nested one with the node paths whose results it holds (`paths`,
  // needed only to hand it out flat).
  void keep(const py::object& result, bool flat, std::vector<std::string> paths);
  // The same for what a conversion that failed had made: a nested one holds
  // levels made for nodes it never reached, and is handed out as `paths` alone.
  void keepPartial(const py::object& result, bool flat, std::vector<std::string> paths);
  // With the lock: what was kept, in the form asked for; nothing is kept after
  // (also kept when making that form fails).
  py::object take(bool flat);
  // With the lock: what was kept goes unreturned.
  void drop() noexcept;

private:
  py::object result_;
  bool flat_ = true;
  std::vector<std::string> paths_;
  bool partial_ = false;
};

}  // namespace qorvex::python
