#pragma once
// Waits on this thread's kj loop, failing with kj's time-out instead of
// hanging. The bound counts from the clock, not from the loop's timer: that
// keeps the time of the loop's last turn, which a test that blocked the thread
// for longer than the bound (a slow first throw in a sanitizer build) leaves
// behind, so the wait would end at once.
#include "utils/kj/thread_local_execution_context.hpp"

#include <kj/async.h>
#include <kj/time.h>

namespace qorvex::test {

template <typename T>
T waitBounded(kj::Promise<T>&& promise, kj_asio::ThreadLocalExecutionContext& context,
              kj::Duration limit = 5 * kj::SECONDS) {
  const kj::TimePoint bound = kj::systemPreciseMonotonicClock().now() + limit;
  return context.timer().timeoutAt(bound, kj::mv(promise)).wait(context.waitScope());
}

}  // namespace qorvex::test
