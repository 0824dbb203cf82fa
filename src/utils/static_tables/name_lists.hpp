#pragma once
// Field-name lists of grid and spectrum data.
#include <string>
#include <vector>

namespace qorvex::tables {

// "grid", "x", "y"
const std::vector<std::string>& gridFieldNames();
// "grid", "filter", "x", "y", "r"
const std::vector<std::string>& spectrumFieldNames();

}  // namespace qorvex::tables
