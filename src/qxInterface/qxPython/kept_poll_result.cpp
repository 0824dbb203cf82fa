#include "qxInterface/qxPython/kept_poll_result.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "device/types/path_levels.hpp"
#include "qxInterface/qxCore/nodes/natural_compare.hpp"
#include "qxInterface/qxPython/checked_objects.hpp"

namespace qorvex::python {

namespace {

py::str levelKey(std::string_view level) { return newStr(level); }

// The results of `paths` found in the nested form, keyed by path.
py::dict flatten(const py::object& nested, const std::vector<std::string>& paths) {
  py::dict byPath = newDict();
  for (const std::string& path : paths) {
    py::object node = nested;
    bool found = true;
    for (const std::string_view level : pathLevels(path)) {
      const py::str key = levelKey(level);
      if (!py::isinstance<py::dict>(node) || !node.contains(key)) {
        found = false;
        break;
      }
      node = node[key];
    }
    if (found) byPath[newStr(path)] = node;
  }
  return byPath;
}

// The nested form orders each level's names naturally ("2" before "10").
bool naturallyBefore(const std::string& a, const std::string& b) {
  const PathLevelRange x = pathLevels(a);
  const PathLevelRange y = pathLevels(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), NaturalLess{});
}

py::dict nest(const py::dict& flat) {
  std::vector<std::pair<std::string, py::object>> leaves;
  for (const auto& [path, node] : flat) {
    leaves.emplace_back(path.cast<std::string>(), py::reinterpret_borrow<py::object>(node));
  }
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const auto& a, const auto& b) { return naturallyBefore(a.first, b.first); });
  // A path with nodes below it holds those, as the conversion makes it.
  py::dict root = newDict();
  std::unordered_set<PyObject*> levelDicts{root.ptr()};
  for (auto& [path, leaf] : leaves) {
    const PathLevelRange levels = pathLevels(path);
    if (levels.empty()) continue;
    py::dict at = root;
    std::string_view last;
    for (auto [name, rest] = levels.splitFront();; std::tie(name, rest) = rest.splitFront()) {
      if (rest.empty()) {
        last = name;
        break;
      }
      const py::str key = levelKey(name);
      if (!at.contains(key) || !levelDicts.contains(py::object(at[key]).ptr())) {
        py::dict below = newDict();
        levelDicts.insert(below.ptr());
        at[key] = below;
      }
      at = py::reinterpret_borrow<py::dict>(py::object(at[key]));
    }
    const py::str key = levelKey(last);
    if (!at.contains(key)) at[key] = leaf;
  }
  return root;
}

}  // namespace

void KeptPollResult::keep(const py::object& result, bool flat, std::vector<std::string> paths) {
  result_ = result;
  flat_ = flat;
  paths_ = flat ? std::vector<std::string>() : std::move(paths);
  partial_ = false;
}

void KeptPollResult::keepPartial(const py::object& result, bool flat, std::vector<std::string> paths) {
  keep(result, flat, std::move(paths));
  partial_ = !flat;
}

py::object KeptPollResult::take(bool flat) {
  py::object made;
  if (flat == flat_ && !partial_) {
    made = result_;
  } else if (flat) {
    made = flatten(result_, paths_);
  } else if (partial_) {
    made = nest(flatten(result_, paths_));
  } else {
    made = nest(result_.cast<py::dict>());
  }
  drop();
  return made;
}

void KeptPollResult::drop() noexcept {
  result_ = py::object();
  paths_.clear();
  partial_ = false;
}

}  // namespace qorvex::python
