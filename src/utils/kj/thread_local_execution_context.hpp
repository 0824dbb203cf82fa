#pragma once
// The kj event loop and asynchronous I/O of one thread, created on first
// demand and shared by everything on that thread. The reference count is not
// atomic: references are taken and dropped on the owning thread only.
#include "utils/kj/io_provider.hpp"

#include <kj/async-io.h>
#include <kj/refcount.h>

#include <thread>

namespace qorvex::kj_asio {

class ThreadLocalExecutionContext final : public kj::Refcounted, public IoProvider {
public:
  // The calling thread's context, created when the thread has none.
  static kj::Own<ThreadLocalExecutionContext> getOrCreate();

  ThreadLocalExecutionContext();  // use getOrCreate
  ~ThreadLocalExecutionContext() noexcept override;

  kj::Network& network() override;
  kj::Timer& timer() override;
  kj::WaitScope& waitScope() { return io_.waitScope; }
  // True on the thread that created the context.
  bool isOwnThread() const { return owner_ == std::this_thread::get_id(); }

private:
  kj::AsyncIoContext io_;
  const std::thread::id owner_;
};

}  // namespace qorvex::kj_asio
