#pragma once
// What a C connection handle points to: the session created on first use,
// the text of the last failure, and the texts whose addresses the discovery
// functions hand out. Threads may share a handle: the calls share `calls`,
// and the session is dropped only by one that holds it alone (a failed
// connect), so that a call uses the session without a reference of its own;
// the texts change under a lock.
#include <qorvex/qxapi.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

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
  // Marks a live holder; no other record of the library starts with it.
  static constexpr std::uint32_t kLiveTag = 0x51584150;  // "QXAP"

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
  // The caller holds `calls` alone, or no call can run (destroy).
  void resetSession();

  // Copies the last-error text with its terminator; throws ApiLengthException
  // when it does not fit (the buffer is then not written).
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

  // Tag cleared first, then texts, last error and session, in that order.
  void destroy() noexcept;

  std::uint32_t tag = kLiveTag;
  // Calls of the handle share it; a connect, which sets the session up anew,
  // runs alone.
  std::shared_mutex calls;
  // Discovery calls of the handle take turns: a find replaces the engine's
  // results and the stored texts that the other calls read and hand out.
  std::mutex discoveryCalls;

private:
  // Guards the making of the session, the last error and the texts.
  mutable std::mutex mutex_;
  std::unique_ptr<ApiSession> session_;
  // session_ for the calls to read without mutex_: set under mutex_, cleared
  // only with `calls` held alone.
  std::atomic<ApiSession*> current_ = nullptr;
  std::atomic<bool> sessionInitialized_ = false;
  std::string lastError_;
  // Whether lastError_ is empty; written with it, under mutex_.
  std::atomic<bool> lastErrorEmpty_ = true;
  std::map<std::pair<std::string, std::string>, std::string> texts_;
  std::unique_ptr<CoreDefaultDeviceConnectivity> discovery_;
};

// The holder when the handle is not null and its tag is the live tag.
ConnectionHolder* validConnectionHolder(QXConnectionProxy* handle) noexcept;

}  // namespace capi
}  // namespace qorvex
