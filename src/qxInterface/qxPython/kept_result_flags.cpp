#include "qxInterface/qxPython/kept_result_flags.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxCore/waves/poll_flags_reapplied.hpp"
#include "qxInterface/qxPython/py_data.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {
namespace {

constexpr const char* kColumns[] = {"timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"};

bool isDemodResult(const py::handle& value) {
  if (!PyDict_Check(value.ptr())) return false;
  const auto d = py::reinterpret_borrow<py::dict>(value);
  return d.contains("time") && std::all_of(std::begin(kColumns), std::end(kColumns), [&](const char* key) {
           return d.contains(key) && py::isinstance<py::array>(d[key]);
         });
}

bool flagOf(const py::dict& time, const char* key) { return time.contains(key) && time[key].cast<bool>(); }

}  // namespace

void reapplyPollFlags(py::dict& byPath, int flags, int gatheredFlags, const StreamStartOf& startOf) {
  const py::module_ np = py::module_::import("numpy");
  const bool lossHandled = (flags & (kPollFlagDetect | kPollFlagFill)) != 0;
  // A poll that raises on loss raised what it met: its result holds no loss
  // still to raise.
  const bool raisedWhenGathered =
      (gatheredFlags & kPollFlagThrow) != 0 && (gatheredFlags & (kPollFlagDetect | kPollFlagFill)) != 0;
  std::string raised;
  for (const auto& [key, value] : byPath) {
    if (!isDemodResult(value)) continue;
    auto leaf = py::reinterpret_borrow<py::dict>(value);
    if ((gatheredFlags & kPollFlagFill) != 0) {
      // Placeholders carry nothing but their timestamp.
      py::object blank = np.attr("isnan")(leaf["x"]);
      for (const char* column : {"y", "frequency", "phase"}) blank = blank & np.attr("isnan")(leaf[column]);
      if (np.attr("any")(blank).cast<bool>()) {
        const py::object keep = np.attr("logical_not")(blank);
        for (const char* column : kColumns) leaf[column] = py::object(leaf[column]).attr("__getitem__")(keep);
      }
    }
    const auto timestamps =
        py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(leaf["timestamp"]);
    if (!timestamps) throw py::error_already_set();
    const std::string path = py::str(key);
    const std::optional<SampleStreamEnds::End> start = startOf(path);
    const std::span<const std::uint64_t> ts(timestamps.data(), static_cast<std::size_t>(timestamps.size()));
    RecheckedSamples r = recheckSamples(ts, flags, start ? &*start : nullptr);
    const auto time = py::reinterpret_borrow<py::dict>(leaf["time"]);
    r.state.dataloss = r.state.dataloss || flagOf(time, "dataloss");
    r.state.blockloss = r.state.blockloss || flagOf(time, "blockloss");
    if (lossHandled) {
      r.state.ratechange = r.state.ratechange || flagOf(time, "ratechange");
      r.state.invalidtimestamp = r.state.invalidtimestamp || flagOf(time, "invalidtimestamp");
    }
    if (time.contains("trigger")) r.state.trigger = time["trigger"].cast<std::uint64_t>();
    if (!ts.empty()) r.state.lastTimestamp = ts.back();
    // Placeholders go before the first sample with a larger timestamp.
    std::erase_if(r.missing, [&](std::uint64_t m) { return ts.empty() || m >= ts.back(); });
    if (!r.missing.empty()) {
      py::array_t<std::uint64_t> missing(static_cast<py::ssize_t>(r.missing.size()), r.missing.data());
      const py::object at = np.attr("searchsorted")(timestamps, missing);
      for (const char* column : kColumns) {
        const std::string_view name(column);
        py::object fillValue = name == "timestamp" ? py::object(missing)
                               : (name == "dio" || name == "trigger")
                                   ? py::object(py::int_(0))
                                   : py::object(py::float_(std::numeric_limits<double>::quiet_NaN()));
        leaf[column] = np.attr("insert")(leaf[column], at, fillValue);
      }
    }
    leaf["time"] = chunkTimeDict(r.state);
    if (r.state.throwOnLoss && r.state.dataloss && !raisedWhenGathered && raised.empty()) raised = path;
  }
  if (!raised.empty()) QX_THROW(ApiSampleLossException("Sample loss in '" + raised + "' detected."));
}

}  // namespace qorvex::python
