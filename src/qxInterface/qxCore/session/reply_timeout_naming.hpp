#pragma once
// A reply that does not come fails the call after the connection's wait;
// "Command timed out." alone leaves the user to guess which of the calls of
// a script hung and for how long. The session knows the call the user made:
// it names it, with the node path and the wait the connection gave up after.
// One text for the C and the Python face; class and code stay.
#include <cstddef>
#include <string_view>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

// Whether the time-out says how long its request waited for a reply
// (ReplyWaitMs) or stalled going out (WriteStallMs): other time-outs (a
// transaction of another thread, the connect) go on as they are.
bool isReplyTimeout(const ApiTimeoutException& e);

// Throws the reply time-out `e` again, its message followed by
// " No reply to <call> of '<path>' within <ms> ms.": " of ..." only with a
// path, " and N more paths" after it for a call on several. A request the
// server stopped reading (WriteStallMs) is told as that, with the closing.
[[noreturn]] void raiseNamedReplyTimeout(const ApiTimeoutException& e, std::string_view call, std::string_view path,
                                         std::size_t morePaths);

// Counts the calls of a session under way on its thread, so that a call
// made inside another (a subscribe reads device information) leaves the
// naming to the outermost one: the call the user made.
class OuterCall {
public:
  explicit OuterCall(int& depth) noexcept : depth_(depth) { ++depth_; }
  ~OuterCall() { --depth_; }
  OuterCall(const OuterCall&) = delete;
  OuterCall& operator=(const OuterCall&) = delete;
  bool outermost() const noexcept { return depth_ == 1; }

private:
  int& depth_;
};

}  // namespace qorvex
