#pragma once
// Timestamps for values that arrive without one: the newest demodulator
// timestamp seen per device, the host clock for "/qx/" paths, and the
// alignment of the demodulator nodes of a tree to one start.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

namespace qorvex {

// Microseconds since the first call in the process (steady clock).
std::uint64_t hostClockMicroseconds();

class DeviceTimestampList {
public:
  DeviceTimestampList() : generation_(nextGeneration()) {}
  // A copy is a list of its own: positions found in one never stand in another.
  DeviceTimestampList(const DeviceTimestampList& other)
      : entries_(other.entries_), index_(other.index_), generation_(nextGeneration()) {}
  DeviceTimestampList& operator=(const DeviceTimestampList& other) {
    entries_ = other.entries_;
    index_ = other.index_;
    generation_ = nextGeneration();
    return *this;
  }

  // The entry of a non-empty device id, appended as {device, 1} when missing.
  std::uint64_t& findOrInsertDeviceEntry(const std::string& deviceId);
  // Sets the entry of the path's device; a path without device changes nothing.
  void setDeviceTimestamp(const std::string& path, std::uint64_t timestamp);
  // The position of the entry of the path's device (appended when missing),
  // for a caller that sets it for every event; nothing for a path without
  // device. A position stays valid while generation() stays the same.
  std::optional<std::size_t> deviceEntryPosition(const std::string& path);
  void setEntry(std::size_t position, std::uint64_t timestamp) noexcept { entries_[position].second = timestamp; }
  // Host clock for "/qx/" paths, else the device's entry; 1 without device.
  std::uint64_t lookupPathTimestamp(const std::string& path);
  const std::vector<std::pair<std::string, std::uint64_t>>& entries() const noexcept { return entries_; }
  // Forgets every device (a new connection): positions found so far no longer hold.
  void clear() noexcept {
    entries_.clear();
    index_.clear();
    generation_ = nextGeneration();
  }
  // Told apart from every other list and every earlier state of this one
  // that had entries removed, in the whole process.
  std::uint64_t generation() const noexcept { return generation_; }

private:
  static std::uint64_t nextGeneration() noexcept;

  std::vector<std::pair<std::string, std::uint64_t>> entries_;
  // Position of each device's entry: every demodulator event looks its
  // device up, and a setup may hold hundreds of devices.
  std::unordered_map<std::string, std::size_t> index_;
  std::uint64_t generation_;
};

// Drops leading demodulator samples of every last chunk until all start at
// the newest first timestamp; true when every node then starts there.
bool alignTreeTimestamps(CoreNodeTree& tree);

}  // namespace qorvex
