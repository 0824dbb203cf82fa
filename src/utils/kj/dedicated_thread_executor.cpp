#include "utils/kj/dedicated_thread_executor.hpp"

#include "utils/kj/run_captured.hpp"
#include "utils/kj/tsan_hand_off.hpp"

namespace qorvex::kj_asio {

// Each hand-off is marked both ways (see tsan_hand_off.hpp): what the caller
// did before posting is seen by the work, and what the work did (returning or
// throwing) by the caller once the wait returns. The token is the caller's
// frame, alive for the call.
namespace {
struct ReleasedAtExit {
  const void* token;
  ~ReleasedAtExit() { tsan::release(token); }
};
// The caller's side, also when the wait rethrows the work's failure.
struct AcquiredAtExit {
  const void* token;
  ~AcquiredAtExit() { tsan::acquire(token); }
};
}  // namespace

void DedicatedThreadExecutor::execute(kj::Function<void()>&& work) {
  const char token = 0;
  tsan::release(&token);
  AcquiredAtExit acquired{&token};
  (*owner_)->contextInterface().executor->executeSync([&work, &token]() {
    tsan::acquire(&token);
    ReleasedAtExit released{&token};
    work();
  });
}

void DedicatedThreadExecutor::execute(kj::Function<kj::Promise<void>()>&& work) {
  const char token = 0;
  tsan::release(&token);
  AcquiredAtExit acquired{&token};
  (*owner_)->contextInterface().executor->executeSync([&work, &token]() -> kj::Promise<void> {
    tsan::acquire(&token);
    kj::Promise<void> done = kj::evalNow([&work]() { return work(); });
    // Unmarked builds add no promise layer for the mark.
    if constexpr (!tsan::kMarked) {
      return done;
    } else {
      return done.then([&token]() { tsan::release(&token); },
                       [&token](kj::Exception&& e) {
                         tsan::release(&token);
                         kj::throwFatalException(kj::mv(e));
                       });
    }
  });
}

Hopefully<void> DedicatedThreadExecutor::executeAsync(kj::Function<void()>&& work) {
  auto token = kj::heap<char>(0);
  const char* t = token.get();
  tsan::release(t);
  return (*owner_)
      ->contextSlot()
      .get()
      .then([work = kj::mv(work), t](KjIoContextThread::ContextInterface context) mutable {
        return context.executor->executeAsync([work = kj::mv(work), t]() mutable {
          tsan::acquire(t);
          auto outcome = runCaptured(work);
          tsan::release(t);
          return outcome;
        });
      })
      .then([t](utils::ts::ExceptionOr<void>&& outcome) {
        tsan::acquire(t);
        return kj::mv(outcome);
      })
      .attach(kj::mv(token));
}

}  // namespace qorvex::kj_asio
