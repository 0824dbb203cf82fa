#pragma once
// Calibration data as JSON text: the instrument's user compensation and the
// user's ".cal" files hold it.
#include "modules/impedance/impedance_calibration.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

// Bounds of text the reader accepts: it comes from files and instruments.
inline constexpr std::size_t calibJsonMaxBytes = 64 * 1024 * 1024;
inline constexpr unsigned calibJsonMaxDepth = 16;
// Each value read costs some hundred bytes of tree: the count keeps a dense
// list from taking gigabytes. A user compensation (at most 1500 points, each
// a frequency and six z pairs, 28500 values a trace) fits some 35 times.
// Memory of a read, beside the text: two copies of the text and some 600
// bytes of tree a value, one value per two bytes at the most ("0,"): at most
// 400 times the text size plus a constant, and never more than this count
// allows (some 600 MiB).
inline constexpr std::size_t calibJsonMaxValues = 1'000'000;

// Replaces the output by the text in the fixed layout (two-space indents,
// numbers as %.8g). Strings are escaped as JSON requires. Throws
// QXException for an unnamed mode or input and for a non-finite number
// outside the z lists; a z list that holds a non-finite value is left out.
void writeCalibTraceJSON(const ImpedanceCalibrationData& data, std::vector<std::uint8_t>& output);

// Reads JSON of the same shape (keys in any letter case and order) into
// `data`. Empty input changes nothing; text that is no JSON, too large, too
// deep or of too many values is logged and changes nothing. Throws QXException for an
// INTERNAL compensation of another device than `expectedDevice`, unknown
// input names and numbers that do not convert to their field.
void parseCalibTraceJSON(ImpedanceCalibrationData& data, const std::vector<std::uint8_t>& input,
                         const std::string& expectedDevice);

// Reads a user's ".cal" file as parseCalibTraceJSON does, starting from the
// defaults, but refuses text that contradicts itself before anything is
// used: no JSON (or too large or deep), a member given twice, a frequency
// range that is empty or not finite, a trace whose FREQUENCY list does not
// hold HEADER.POINTS finite values. The QXException names the member.
ImpedanceCalibrationData parseCalibFileJSON(const std::vector<std::uint8_t>& input, const std::string& expectedDevice);

}  // namespace qorvex
