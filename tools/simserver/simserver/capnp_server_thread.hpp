#pragma once
// A kj event loop on a thread of its own that accepts TCP connections on
// 127.0.0.1, sends each a banner and then serves a bootstrap capability over
// two-party RPC. Used by the simulated Cap'n Proto kernel and orchestrator.
#include <capnp/capability.h>
#include <kj/async-io.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qorvex::simserver {

class CapnpServerThread {
public:
  struct Options {
    std::uint16_t port = 0;
    // Sent before the RPC traffic; may be anything (tests send short or odd ones).
    std::function<std::string()> banner;
    // The capability served to each new connection.
    std::function<capnp::Capability::Client()> bootstrap;
    // Called on the loop every `tickMs` milliseconds (0: never).
    std::function<void()> tick;
    unsigned tickMs = 0;
    // Bytes sent after the banner instead of serving RPC (a peer that talks nonsense).
    std::function<std::optional<std::string>()> garbageAfterBanner;
    // Called on the loop thread once it runs.
    std::function<void(kj::Timer&)> started;
  };

  explicit CapnpServerThread(Options options);
  ~CapnpServerThread();
  CapnpServerThread(const CapnpServerThread&) = delete;
  CapnpServerThread& operator=(const CapnpServerThread&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the loop and joins its thread, leaving this object whole, so that an
  // owner can stop it before its own members (which calls on the loop still
  // read) go away.
  void stop();
  // Runs `fn` on the loop thread and waits for it.
  void run(const std::function<void()>& fn);
  // Closes every open connection (their calls fail on the client).
  void closeConnections();
  // The same, from the loop thread (inside a call): on the next turn.
  void closeConnectionsSoon();

private:
  class Loop;
  std::unique_ptr<Loop> loop_;
  std::uint16_t port_ = 0;
};

}  // namespace qorvex::simserver
