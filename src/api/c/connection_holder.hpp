#pragma once
// What a C connection handle stands for: the session created on first use,
// the text of each thread's last failure, and the texts whose addresses the
// discovery functions hand out. Threads may share a handle: the calls share
// `calls`, and the session is dropped only by one that holds it alone (a
// failed connect, the handle's destroy), so that a call uses the session
// without a reference of its own; the texts change under a lock.
#include <qorvex/qxapi.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "api/c/handle_turns.hpp"
#include "utils/exception/user_text.hpp"

namespace qorvex {

class ApiSession;
class CoreDefaultDeviceConnectivity;

namespace capi {

// The last-error text when there was no memory for the failure's own (short
// enough to need none).
inline constexpr const char* kOutOfMemoryText = "Out of memory.";

class ConnectionHolder {
public:
  ConnectionHolder();
  ~ConnectionHolder();
  ConnectionHolder(const ConnectionHolder&) = delete;
  ConnectionHolder& operator=(const ConnectionHolder&) = delete;

  // The session, created empty (not connected) when there is none. The
  // caller holds `calls` (shared or alone): the session stays while it does.
  ApiSession& session();
  bool hasSession() const;
  // True once a connect of the current session succeeded.
  bool sessionInitialized() const noexcept { return sessionInitialized_; }
  void markSessionInitialized() noexcept { sessionInitialized_ = true; }
  // Shuts the session down (modules stopped, connection closed) and drops it.
  // The caller holds `calls` alone.
  void resetSession();

  // The last-error text is the calling thread's own: another thread's
  // failure on the shared handle neither replaces nor empties it.
  // Copies it with its terminator; throws ApiLengthException when it does
  // not fit (the buffer is then not written).
  void getLastError(char* buffer, unsigned int bufferSize) const;
  // Kept as the user reads it: the code is the call's result already.
  // Out of memory, the text kept is kOutOfMemoryText.
  void setLastError(std::string_view text) noexcept;
  std::string lastError() const;

  // A stored text by device and name, inserted empty when absent; tells
  // whether it was there. Keying by device keeps one device's text from
  // being handed out for another; entries never move, so addresses handed
  // out stay valid until clearTexts.
  std::pair<bool, std::string&> keepText(const std::string& device, const std::string& name);
  void clearTexts();
  // Drops a text whose value could not be made, so that a later call asks again.
  void forgetText(const std::string& device, const std::string& name);

  // The discovery object, created on first use; lives until destroy. It and
  // the stored texts are used by one discovery call at a time: the caller
  // holds discoveryCalls.
  CoreDefaultDeviceConnectivity& discovery();

  // The thread whose transaction is open on the session, as the calls that
  // begin and end it tell; none after a connect.
  void noteTransaction(bool open) noexcept {
    transactionThread_.store(open ? std::this_thread::get_id() : std::thread::id{}, std::memory_order_release);
  }
  bool inTransaction() const noexcept {
    return transactionThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

  // Waits for the calls under way (taking `calls` alone), then frees texts,
  // discovery and session; calls that come later find the holder closed.
  // The caller has taken the handle out of the live ones first.
  void destroy() noexcept;
  // True once destroy began; read with `calls` held.
  bool closed() const noexcept { return closed_; }

  // Calls of the handle share it; a connect, which sets the session up anew,
  // and the destroy run alone.
  HandleTurns calls;
  // Discovery calls of the handle take turns: a find replaces the engine's
  // results and the stored texts that the other calls read and hand out.
  std::mutex discoveryCalls;

private:
  void freeContents() noexcept;

  // Keys the threads' last-error texts: never the same for two holders.
  const std::uint64_t id_;
  bool closed_ = false;
  // Guards the making of the session and the texts.
  mutable std::mutex mutex_;
  std::unique_ptr<ApiSession> session_;
  // session_ for the calls to read without mutex_: set under mutex_, cleared
  // only with `calls` held alone.
  std::atomic<ApiSession*> current_ = nullptr;
  std::atomic<bool> sessionInitialized_ = false;
  std::atomic<std::thread::id> transactionThread_{};
  std::map<std::pair<std::string, std::string>, std::string> texts_;
  std::unique_ptr<CoreDefaultDeviceConnectivity> discovery_;
};


}  // namespace capi
}  // namespace qorvex
