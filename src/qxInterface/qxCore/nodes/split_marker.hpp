#pragma once
// A point at which QxNode::split cuts a node's first chunk.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

struct SplitMarker {
  // {device id ("dev..." lower-cased), timestamp}: every device counts its own ticks.
  std::vector<std::pair<std::string, std::uint64_t>> deviceTimestamps;
  bool segmentStart = false;  // opens a segment; clear: closes the open one
  bool segmentHold = false;   // on the last marker: untimestamped nodes yield no segment
  // Segment description, read by the save engine only.
  std::int64_t segmentIndex = 0;
  std::string segmentName;
  std::string segmentDirectory;
  std::string segmentFile;
  std::int64_t segmentFlags = 0;
  std::int64_t segmentCount = 0;

  // The timestamp for `deviceId`: its entry, else the first entry, else 0.
  std::uint64_t timestampFor(const std::string& deviceId) const {
    for (const auto& [id, ts] : deviceTimestamps) {
      if (id == deviceId) return ts;
    }
    return deviceTimestamps.empty() ? 0 : deviceTimestamps.front().second;
  }
};

}  // namespace qorvex
