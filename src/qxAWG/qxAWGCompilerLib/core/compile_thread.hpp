#pragma once
// Runs one compile on a worker thread with a large stack: the evaluation
// recurses once per nesting level of the program (up to its limit), which
// under sanitizers does not fit the stack of every caller's thread. The
// caller waits; the work's exception is rethrown on the caller's thread.
#include <cstddef>
#include <functional>

namespace qorvex::awg {

inline constexpr std::size_t compileStackBytes = std::size_t{64} << 20;

// Falls back to running on the calling thread when no thread can be started.
void runOnCompileThread(const std::function<void()>& work, std::size_t stackBytes = compileStackBytes);

}  // namespace qorvex::awg
