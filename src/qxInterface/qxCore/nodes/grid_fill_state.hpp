#pragma once
// Counts of one time grid being filled by QxNode::makeDataChunkResampled;
// owned by the caller, one per recorded signal.
#include <cstdint>
#include <vector>

namespace qorvex {

struct GridFillState {
  std::vector<std::uint32_t> cellCounts;  // values received per cell since the grid chunk was made
  std::vector<std::uint64_t> rowValues;   // one per row; sized here, used by the caller
  std::uint32_t maxCount = 0;             // largest cell count reached
};

}  // namespace qorvex
