#pragma once
// The instrument's calibration text, assembled from the vector transfer
// blocks of polled events: untrusted input, bounded in size and checked
// for contiguous blocks within the announced total.
#include <qorvex/records.h>

#include <functional>
#include <string>

namespace qorvex {

// Polls events (each poll fills the event, value type 0 when nothing came)
// until one unsigned-byte vector is complete; false when an event is no
// vector, the transfer is inconsistent or larger than the JSON bound, or
// too many events pass without completing it.
bool assembleCalibText(const std::function<void(QXEvent&)>& poll, std::string& text);

}  // namespace qorvex
