#include "modules/save-engine/stream_save_request.hpp"

namespace qorvex {

std::vector<SplitMarker> splitMarkersFor(const StreamSaveRequests& requests) {
  std::vector<SplitMarker> markers;
  markers.reserve(requests.size());
  for (const auto& request : requests) {
    SplitMarker marker;
    marker.deviceTimestamps = request.cutTimestamps;
    marker.segmentStart = request.startsPiece;
    marker.segmentHold = request.continuous;
    markers.push_back(std::move(marker));
  }
  return markers;
}

}  // namespace qorvex
