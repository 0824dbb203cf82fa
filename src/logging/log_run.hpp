#pragma once
// The number of the current logging run. It changes whenever logging stops,
// so a message to be said once per run remembers the run it was said in.
#include <cstdint>

namespace qorvex::logging {

std::uint64_t runNumber() noexcept;

}  // namespace qorvex::logging
