#pragma once
// One entry of a save-engine batch: where it cuts each device's data, whether
// it opens a piece, and how that piece is written.
#include "modules/common/save_settings.hpp"
#include "qxInterface/qxCore/nodes/split_marker.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

struct StreamSaveRequest {
  // {device id, timestamp}; a device without an entry takes the first one's.
  std::vector<std::pair<std::string, std::uint64_t>> cutTimestamps;
  bool startsPiece = false;  // opens a piece; its settings start a new output
  bool continuous = false;   // the data is written whole, without cutting
  SaveSettings settings;
};

using StreamSaveRequests = std::vector<StreamSaveRequest>;

// The cut points the node split takes for a batch's requests.
std::vector<SplitMarker> splitMarkersFor(const StreamSaveRequests& requests);

}  // namespace qorvex
