#pragma once
// Asks a compile's cancel callback, if it still exists, whether to stop.
#include <memory>

namespace qorvex::awg {

class CancelCallback;

bool cancelRequested(const std::weak_ptr<CancelCallback>& cancel);

}  // namespace qorvex::awg
