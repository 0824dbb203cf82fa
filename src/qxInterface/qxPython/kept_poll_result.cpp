#include "qxInterface/qxPython/kept_poll_result.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "qxInterface/qxCore/nodes/natural_compare.hpp"

namespace qorvex::python {

namespace {

// The levels of a node path, as the nested form has them.
std::vector<std::string> levels(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The nested form orders each level's names naturally ("2" before "10").
bool naturallyBefore(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), NaturalLess{});
}

}  // namespace

void KeptPollResult::keep(const py::object& result, bool flat, const std::vector<std::string>& paths) {
  if (flat) {
    flat_ = result;
    return;
  }
  py::dict byPath;
  for (const std::string& path : paths) {
    py::object node = result;
    bool found = true;
    for (const std::string& level : levels(path)) {
      if (!py::isinstance<py::dict>(node) || !node.contains(level)) {
        found = false;
        break;
      }
      node = node[py::str(level)];
    }
    if (found) byPath[py::str(path)] = node;
  }
  flat_ = std::move(byPath);
}

py::object KeptPollResult::take(bool flat) {
  py::object kept = std::exchange(flat_, py::object());
  if (flat) return kept;
  std::vector<std::pair<std::vector<std::string>, py::object>> leaves;
  for (const auto& [path, node] : kept.cast<py::dict>()) {
    leaves.emplace_back(levels(path.cast<std::string>()), py::reinterpret_borrow<py::object>(node));
  }
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const auto& a, const auto& b) { return naturallyBefore(a.first, b.first); });
  // A path with nodes below it holds those, as the conversion makes it.
  py::dict root;
  std::unordered_set<PyObject*> levelDicts{root.ptr()};
  for (auto& [names, leaf] : leaves) {
    if (names.empty()) continue;
    py::dict at = root;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      const py::str name(names[i]);
      if (!at.contains(name) || !levelDicts.contains(py::object(at[name]).ptr())) {
        py::dict below;
        levelDicts.insert(below.ptr());
        at[name] = below;
      }
      at = py::reinterpret_borrow<py::dict>(py::object(at[name]));
    }
    const py::str last(names.back());
    if (!at.contains(last)) at[last] = leaf;
  }
  return root;
}

}  // namespace qorvex::python
