#pragma once
// A poll that returns what an interrupted one converted (KeptPollResult) but
// asks for other loss handling applies its own flags to it: the demodulator
// samples of each path are checked again, from the stream end their node
// started from, under the new flags (as reapplyPollFlags does for samples
// not yet converted).
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>

#include "qxInterface/qxCore/waves/sample_stream_ends.hpp"

namespace qorvex::python {

namespace py = pybind11;

using StreamStartOf = std::function<std::optional<SampleStreamEnds::End>(const std::string& path)>;

// With the lock; `byPath` is a result keyed by node path. Throws
// ApiSampleLossException for loss a throwing poll must raise, after every
// path was checked.
void reapplyPollFlags(py::dict& byPath, int flags, int gatheredFlags, const StreamStartOf& startOf);

}  // namespace qorvex::python
