#include "api/c/live_handles.hpp"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace qorvex::capi {
namespace {

struct LiveHandles {
  std::mutex mutex;
  std::uintptr_t last = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<ConnectionHolder>> holders;
};

// Never destroyed: threads may still call while the program's statics go.
LiveHandles& live() {
  static auto* handles = new LiveHandles();
  return *handles;
}

std::uintptr_t key(QXConnectionProxy* handle) noexcept { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

QXConnectionProxy* addLiveHolder() {
  auto holder = std::make_shared<ConnectionHolder>();
  LiveHandles& handles = live();
  std::lock_guard lock(handles.mutex);
  // Even values from 16 on: no null, and none of the small numbers a
  // program might pass by mistake.
  const std::uintptr_t value = (handles.last == 0 ? 16 : handles.last + 2);
  handles.holders.emplace(value, std::move(holder));
  handles.last = value;
  return reinterpret_cast<QXConnectionProxy*>(value);
}

std::shared_ptr<ConnectionHolder> liveHolder(QXConnectionProxy* handle) noexcept {
  if (handle == nullptr) return nullptr;
  LiveHandles& handles = live();
  std::lock_guard lock(handles.mutex);
  const auto it = handles.holders.find(key(handle));
  return it == handles.holders.end() ? nullptr : it->second;
}

std::shared_ptr<ConnectionHolder> takeLiveHolder(QXConnectionProxy* handle) noexcept {
  if (handle == nullptr) return nullptr;
  LiveHandles& handles = live();
  std::lock_guard lock(handles.mutex);
  const auto it = handles.holders.find(key(handle));
  if (it == handles.holders.end()) return nullptr;
  std::shared_ptr<ConnectionHolder> holder = std::move(it->second);
  handles.holders.erase(it);
  return holder;
}

}  // namespace qorvex::capi
