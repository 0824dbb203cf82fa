#pragma once
// The binary image of calibration data that the instrument takes: a
// little-endian header, then one block per trace with its point table.
#include "modules/impedance/impedance_calibration.hpp"

#include <cstdint>
#include <vector>

namespace qorvex {

// Fills the (emptied) output with the image; data without traces leave it
// empty. Throws QXException for data the image cannot carry: limit lists
// other than 8 pairs, z lists whose length differs from the frequency list,
// or an image beyond the 32-bit offsets.
void writeCalibBinaryData(const ImpedanceCalibrationData& data, std::vector<std::uint8_t>& output);

}  // namespace qorvex
