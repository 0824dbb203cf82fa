#pragma once
// A module parameter: a typed value addressed by a path below the module's
// root ("/start", "/save/fileformat") that users set, get, list and subscribe
// to. The counters decide whether a read of the module returns it: it has an
// update while its change mark is not below its read count.
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorvex {

class ModuleParamVisitor;

namespace module_param_flags {
constexpr std::uint32_t ordinary = 1;
constexpr std::uint32_t readOnly = 2;
constexpr std::uint32_t deprecated = 4;
}  // namespace module_param_flags

// Inclusive bounds and the messages used when a value is clamped at either
// side; a null message selects "Module parameter %s clamped from %s to %s".
// A message is a Boost.Format text fed path, requested value and bound.
template <class T>
struct ModuleParamRange {
  T lower;
  T upper;
  const char* lowerMessage = nullptr;
  const char* upperMessage = nullptr;
};

class ModuleParam {
public:
  // `ownerMutex` is the module's parameter mutex, shared by all its parameters.
  ModuleParam(std::mutex* ownerMutex, std::string path, std::uint32_t flags, std::function<void()> onChange);
  ModuleParam(const ModuleParam&) = delete;
  ModuleParam& operator=(const ModuleParam&) = delete;
  virtual ~ModuleParam() = default;

  virtual std::shared_ptr<QxNode> valueAsNode() const = 0;
  virtual std::string typeName() const = 0;
  virtual void accept(ModuleParamVisitor& visitor);
  virtual void set(std::int64_t value, bool silent) = 0;
  virtual void set(double value, bool silent) = 0;

  // Public sets: deprecation warning, then the non-silent set.
  void setInt(std::int64_t value);
  void setDouble(double value);

  const std::string& path() const noexcept { return path_; }
  std::uint32_t flags() const noexcept { return flags_; }
  bool isReadOnly() const noexcept { return (flags_ & module_param_flags::readOnly) != 0; }
  bool isSubscribed() const noexcept { return subscribed_.load(std::memory_order_relaxed); }
  void setSubscribed() noexcept { subscribed_.store(true, std::memory_order_relaxed); }
  void clearSubscribed() noexcept { subscribed_.store(false, std::memory_order_relaxed); }
  bool hasUpdate() const noexcept { return changeMark_.load() >= readCount_.load(); }
  void markUpdated() noexcept { changeMark_.store(readCount_.load()); }
  void notifyChange();
  // Adds the value under the path when subscribed and updated; every call on
  // a subscribed parameter advances the read count. The caller holds the
  // parameter mutex.
  void collectUpdate(CoreNodeTree& result);
  void warnIfDeprecated() const;

  std::uint64_t changeMark() const noexcept { return changeMark_.load(); }
  std::uint64_t readCount() const noexcept { return readCount_.load(); }

protected:
  std::mutex& ownerMutex() const { return *ownerMutex_; }
  void addFlags(std::uint32_t bits) noexcept { flags_ |= bits; }

private:
  std::mutex* ownerMutex_;
  std::string path_;
  std::uint32_t flags_;
  // Written on the module thread, read by user threads: atomic, no lock needed.
  std::atomic<bool> subscribed_{false};
  std::atomic<std::uint64_t> changeMark_{0};
  std::atomic<std::uint64_t> readCount_{0};
  std::function<void()> onChange_;
};

// The map key of a user path: the first "<module name>/" removed, lower-cased,
// with a leading "/". "sweep/Start" and "START" both give "/start" for sweep.
std::string moduleParamPath(const std::string& moduleName, const std::string& userPath);

// "Path <path> not found.", naming the parameter path closest to `key` (the
// path as moduleParamPath gives it) when there is a near one, else the
// module's top-level parameter names.
[[noreturn]] void throwUnknownModuleParam(const std::string& path, const std::string& key,
                                          const std::vector<std::string>& paramPaths);

// Logs the clamp warning at warning severity.
void logClampWarning(const char* message, const std::string& path, const std::string& requested,
                     const std::string& bound);

}  // namespace qorvex
