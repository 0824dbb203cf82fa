#include "qxInterface/qxCore/waves/device_timestamps.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {
namespace {
std::uint64_t steadyNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

std::uint64_t hostClockMicroseconds() {
  static const std::uint64_t origin = steadyNanoseconds();
  return (steadyNanoseconds() - origin) / 1000;
}

std::uint64_t DeviceTimestampList::nextGeneration() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t& DeviceTimestampList::findOrInsertDeviceEntry(const std::string& deviceId) {
  const auto [it, inserted] = index_.try_emplace(deviceId, entries_.size());
  if (inserted) entries_.emplace_back(deviceId, 1);
  return entries_[it->second].second;
}

void DeviceTimestampList::setDeviceTimestamp(const std::string& path, std::uint64_t timestamp) {
  const std::string device = deviceIdFromPath(path);
  if (!device.empty()) findOrInsertDeviceEntry(device) = timestamp;
}

std::optional<std::size_t> DeviceTimestampList::deviceEntryPosition(const std::string& path) {
  const std::string device = deviceIdFromPath(path);
  if (device.empty()) return std::nullopt;
  findOrInsertDeviceEntry(device);
  return index_.find(device)->second;
}

std::uint64_t DeviceTimestampList::lookupPathTimestamp(const std::string& path) {
  if (asciiStartsWithIgnoringCase(path, "/qx/")) return hostClockMicroseconds();
  const std::string device = deviceIdFromPath(path);
  return device.empty() ? 1 : findOrInsertDeviceEntry(device);
}

bool alignTreeTimestamps(CoreNodeTree& tree) {
  std::uint64_t start = 0;
  for (auto& [path, node] : tree) {
    auto* demod = dynamic_cast<qxData<CoreDemodSample>*>(node.get());
    if (demod == nullptr || demod->chunks.empty() || demod->chunks.back()->data.empty()) continue;
    start = std::max(start, demod->chunks.back()->data.front().timestamp);
  }
  bool aligned = true;
  for (auto& [path, node] : tree) {
    if (dynamic_cast<qxData<CoreDemodSample>*>(node.get()) == nullptr) continue;
    std::uint64_t timestamp = start;
    aligned = node->trimLastChunkBefore(timestamp) && aligned;
  }
  return aligned;
}

}  // namespace qorvex
