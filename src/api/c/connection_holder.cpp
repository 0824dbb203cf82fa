#include "api/c/connection_holder.hpp"

#include <cstring>

#include "api/common/api_session.hpp"
#include "discovery/core_default_device_connectivity.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::capi {

ConnectionHolder::ConnectionHolder() = default;

ConnectionHolder::~ConnectionHolder() { destroy(); }

ApiSession& ConnectionHolder::session() {
  if (ApiSession* current = current_.load(std::memory_order_acquire)) return *current;
  // Two calls may find none at once: one makes it, under the lock.
  std::lock_guard lock(mutex_);
  if (!session_) {
    session_ = std::make_unique<ApiSession>();
    sessionInitialized_ = false;
    current_.store(session_.get(), std::memory_order_release);
  }
  return *session_;
}

bool ConnectionHolder::hasSession() const {
  std::lock_guard lock(mutex_);
  return session_ != nullptr;
}

void ConnectionHolder::resetSession() {
  // A never-initialised session has nothing to shut down; the destructor of
  // an initialised one stops its modules and closes its connection. No other
  // call of the handle runs meanwhile (the caller holds `calls` alone).
  std::unique_ptr<ApiSession> old;
  {
    std::lock_guard lock(mutex_);
    current_.store(nullptr, std::memory_order_release);
    old = std::move(session_);
    sessionInitialized_ = false;
  }
  try {
    old.reset();
  } catch (...) {
    QX_LOG(warning) << "Session shutdown failed.";
  }
}

void ConnectionHolder::getLastError(char* buffer, unsigned int bufferSize) const {
  std::lock_guard lock(mutex_);
  if (lastError_.size() >= bufferSize) QX_THROW(ApiLengthException());
  std::strncpy(buffer, lastError_.c_str(), bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
}

void ConnectionHolder::setLastError(std::string_view text) noexcept {
  // Every successful call clears the text: a poll an event must not take a
  // lock and make a string to write empty over empty.
  if (text.empty() && lastErrorEmpty_.load(std::memory_order_acquire)) return;
  std::string kept;
  try {
    kept = userText(text);
  } catch (...) {
    kept = kOutOfMemoryText;
  }
  std::lock_guard lock(mutex_);
  lastError_ = std::move(kept);
  lastErrorEmpty_.store(lastError_.empty(), std::memory_order_release);
}

std::string ConnectionHolder::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::pair<bool, std::string&> ConnectionHolder::keepText(const std::string& device, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = texts_.try_emplace(std::make_pair(device, name));
  return {!inserted, it->second};
}

void ConnectionHolder::clearTexts() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

void ConnectionHolder::forgetText(const std::string& device, const std::string& name) {
  std::lock_guard lock(mutex_);
  texts_.erase({device, name});
}

CoreDefaultDeviceConnectivity& ConnectionHolder::discovery() {
  if (!discovery_) discovery_ = std::make_unique<CoreDefaultDeviceConnectivity>();
  return *discovery_;
}

void ConnectionHolder::destroy() noexcept {
  tag = 0;
  clearTexts();
  discovery_.reset();
  setLastError({});
  resetSession();
}

ConnectionHolder* validConnectionHolder(QXConnectionProxy* handle) noexcept {
  auto* holder = reinterpret_cast<ConnectionHolder*>(handle);
  if (holder == nullptr || holder->tag != ConnectionHolder::kLiveTag) return nullptr;
  return holder;
}

}  // namespace qorvex::capi
