#pragma once
// The device-node subscriptions of a module: per leaf path, which signals
// the user and the module itself asked for, and what the module attached.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qorvex {

struct SubscriptionEntry;

// A module's processing object of a subscribed signal.
class ModuleSigInfo {
public:
  virtual ~ModuleSigInfo() = default;
  // Adds the object's signal identifiers to the entry when not there yet.
  virtual void apply(SubscriptionEntry& entry) = 0;
};

namespace subscription_mode {
constexpr std::int32_t none = 0;
constexpr std::int32_t user = 1;
constexpr std::int32_t internal = 2;
constexpr std::int32_t both = 3;
}  // namespace subscription_mode

struct SignalSubscription {
  std::int32_t mode = subscription_mode::none;
  std::string name;
  std::shared_ptr<ModuleSigInfo> handler;
};

struct SubscriptionEntry {
  std::vector<std::uint64_t> signalIds;
  bool internal = false;
  bool user = false;
  std::string path;
  std::string device;
  std::uint64_t bookkeeping0 = 0;
  std::uint64_t bookkeeping1 = 0;
  std::unordered_map<std::string, SignalSubscription> signals;

  // Rebuilds signalIds and the two flags from the signal records.
  void refresh();
};

// The first path level when it starts with "dev" in any case, else empty.
std::string subscriptionDeviceOf(const std::string& path);

}  // namespace qorvex
