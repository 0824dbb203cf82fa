#pragma once
// Keeps a transaction of a session whole across the calls that build it:
// from its begin to its end on one thread, calls of other threads wait for
// its end instead of entering between (the server would take their requests
// into the transaction, or hold them until it ends). Every member is used
// with the session's lock held.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qorvex {

class TransactionGate {
public:
  // Returns once no other thread's transaction is open, giving `lock` (the
  // session's, held once) up while it waits. Throws ApiTimeoutException when
  // the transaction is still open after `limit`, threading::WaitInterrupted
  // when the caller gives the wait up between slices.
  void waitTurn(std::unique_lock<std::recursive_timed_mutex>& lock, std::chrono::milliseconds limit);
  // The calling thread's transaction has begun.
  void open() noexcept;
  // The transaction has ended (or its connection went); waiting calls go on.
  void close() noexcept;

private:
  std::thread::id owner_;
  std::condition_variable_any ended_;
};

}  // namespace qorvex
