#pragma once
// One call of the user may make several requests (a first subscribe reads
// the device's information and then subscribes; a list set is a transaction
// of several sets). A connection that bounds its waits bounds such a call as
// a whole: the call opens a WholeCall, and each of its waits ends at the
// bound counted from the call's first wait, not from its own start.
#include <chrono>

namespace qorvex::threading {

// While one lives on a thread, that thread's waits belong to one call.
// Scopes nest: the outermost one is the call.
class WholeCall {
public:
  WholeCall() noexcept;
  ~WholeCall();
  WholeCall(const WholeCall&) = delete;
  WholeCall& operator=(const WholeCall&) = delete;
};

// When a wait of the calling thread that may last `bound` must end: `bound`
// from now outside a call; inside one, `bound` from the call's first wait
// (which this arms), or sooner when `bound` from now is sooner.
std::chrono::steady_clock::time_point waitEnd(std::chrono::steady_clock::duration bound) noexcept;

}  // namespace qorvex::threading
