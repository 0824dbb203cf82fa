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
  if (!session_) {
    session_ = std::make_unique<ApiSession>();
    sessionInitialized_ = false;
  }
  return *session_;
}

void ConnectionHolder::resetSession() {
  // A never-initialised session has nothing to shut down; the destructor of
  // an initialised one stops its modules and closes its connection.
  std::unique_ptr<ApiSession> old = std::move(session_);
  sessionInitialized_ = false;
  try {
    old.reset();
  } catch (...) {
    QX_LOG(warning) << "Session shutdown failed.";
  }
}

void ConnectionHolder::getLastError(char* buffer, unsigned int bufferSize) const {
  if (lastError_.size() >= bufferSize) QX_THROW(ApiLengthException());
  std::strncpy(buffer, lastError_.c_str(), bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
}

std::pair<bool, std::string&> ConnectionHolder::keepText(const std::string& device, const std::string& name) {
  auto [it, inserted] = texts_.try_emplace(std::make_pair(device, name));
  return {!inserted, it->second};
}

CoreDefaultDeviceConnectivity& ConnectionHolder::discovery() {
  if (!discovery_) discovery_ = std::make_unique<CoreDefaultDeviceConnectivity>();
  return *discovery_;
}

void ConnectionHolder::destroy() noexcept {
  tag = 0;
  texts_.clear();
  discovery_.reset();
  lastError_.clear();
  resetSession();
}

ConnectionHolder* validConnectionHolder(QXConnectionProxy* handle) noexcept {
  auto* holder = reinterpret_cast<ConnectionHolder*>(handle);
  if (holder == nullptr || holder->tag != ConnectionHolder::kLiveTag) return nullptr;
  return holder;
}

}  // namespace qorvex::capi
