#pragma once
// The connection of a client session, reached only through calls whose waits
// give up once the owner cancels them. `->` yields a Call that lives until
// the end of the full expression, that is for the whole call on the
// connection, and marks the calling thread's waits meanwhile; so whichever
// thread uses the session (a module's worker, its helpers, a user thread) is
// cut, without a guard at every call. A cut wait ends its call with
// threading::WaitInterrupted; the connection drops the late reply.
#include <atomic>
#include <memory>

#include "io/protocol/session/client_connection.hpp"
#include "threading/interrupt_check.hpp"

namespace qorvex {

class CancellableConnection {
public:
  class Call {
  public:
    Call(ClientConnection& connection, const std::atomic<bool>& cancelled) noexcept
        : connection_(connection), giveUp_(cancelled) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ClientConnection* operator->() const noexcept { return &connection_; }
    ClientConnection& operator*() const noexcept { return connection_; }

  private:
    ClientConnection& connection_;
    const threading::GiveUpOnFlag giveUp_;
  };

  explicit CancellableConnection(std::unique_ptr<ClientConnection> connection) noexcept
      : connection_(std::move(connection)) {}

  Call operator->() const noexcept { return call(); }
  Call call() const noexcept { return Call(*connection_, cancelled_); }
  // The connection without the mark: for what does not wait on the server.
  ClientConnection& unguarded() const noexcept { return *connection_; }

  // Every wait under way on the connection, and every later one until
  // resume(), gives up at its next slice.
  void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
  void resume() noexcept { cancelled_.store(false, std::memory_order_release); }
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

private:
  std::unique_ptr<ClientConnection> connection_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace qorvex
