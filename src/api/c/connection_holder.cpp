#include "api/c/connection_holder.hpp"

#include <cstring>
#include <unordered_map>

#include "api/common/api_session.hpp"
#include "discovery/core_default_device_connectivity.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::capi {
namespace {

std::atomic<std::uint64_t> lastHolderId{0};

// This thread's last-error texts by holder: an entry only while the
// thread's last call on that holder failed, so that a thread keeps none for
// handles it is done with.
struct ThreadErrors {
  ThreadErrors();
  ~ThreadErrors();
  std::unordered_map<std::uint64_t, std::string> texts;
  // The holder whose text could not be kept for want of memory.
  std::uint64_t outOfMemory = 0;
};

// Set once the thread's texts are gone (its end, or the program's: a C
// program's atexit handler may still call): its calls then keep no text.
thread_local bool threadErrorsGone = false;
ThreadErrors::ThreadErrors() = default;
ThreadErrors::~ThreadErrors() { threadErrorsGone = true; }

ThreadErrors* threadErrors() {
  if (threadErrorsGone) return nullptr;
  thread_local ThreadErrors errors;
  return &errors;
}

}  // namespace

ConnectionHolder::ConnectionHolder() : id_(++lastHolderId) {}

ConnectionHolder::~ConnectionHolder() {
  if (!closed_) freeContents();
}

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
  // call of the handle runs meanwhile (`calls` is held alone).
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
  const std::string text = lastError();
  if (text.size() >= bufferSize) QX_THROW(ApiLengthException());
  std::strncpy(buffer, text.c_str(), bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
}

void ConnectionHolder::setLastError(std::string_view text) noexcept {
  ThreadErrors* kept = threadErrors();
  if (kept == nullptr) return;
  ThreadErrors& errors = *kept;
  // Every successful call clears the text: a poll with an event must not
  // look anything up to write empty over empty.
  if (text.empty() && errors.texts.empty() && errors.outOfMemory == 0) return;
  if (errors.outOfMemory == id_) errors.outOfMemory = 0;
  if (text.empty()) {
    errors.texts.erase(id_);
    return;
  }
  try {
    errors.texts[id_] = userText(text);
  } catch (...) {
    errors.texts.erase(id_);
    errors.outOfMemory = id_;
  }
}

std::string ConnectionHolder::lastError() const {
  const ThreadErrors* kept = threadErrors();
  if (kept == nullptr) return {};
  const ThreadErrors& errors = *kept;
  if (const auto it = errors.texts.find(id_); it != errors.texts.end()) return it->second;
  return errors.outOfMemory == id_ ? kOutOfMemoryText : std::string();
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
  // Calls under way end first; calls that found the handle before it was
  // taken out of the live ones come after and find it closed.
  const HandleTurns::Alone alone(calls);
  if (closed_) return;
  closed_ = true;
  freeContents();
}

void ConnectionHolder::freeContents() noexcept {
  clearTexts();
  discovery_.reset();
  setLastError({});
  resetSession();
}

}  // namespace qorvex::capi
