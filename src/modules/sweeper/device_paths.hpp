#pragma once
// Relative node paths of the RF lock-in's mixing stage (synthesizer centre
// frequency, oscillator frequency, RF path switches) and the expansion of an
// RF grid into per-point settings of those nodes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/sweeper/sweeper_grid.hpp"

namespace qorvex {

enum class RfSignal : int { input = 0, output = 1 };

// An RF frequency = centre + offset.
struct CenterOffset {
  double centre;
  double offset;
};

std::string centerFrequencyPath(const std::string& channel);
std::string oscillatorFrequencyPath(const std::string& channel);
// Throws QXException "Unknown RF mode signal." for signals other than 0 and 1.
std::string rfPathPath(RfSignal signal, const std::string& channel);

std::optional<std::uint64_t> parseCenterFrequencyPath(const std::string& path);
std::optional<std::uint64_t> parseOscillatorFrequencyPath(const std::string& path);
std::optional<std::uint64_t> parseRfPathPath(const std::string& path);

std::vector<CenterOffset> splitIntoCenterAndOffset(const SweepGrid& grid, const RfBandTable& bands);
// Per point: the path switches when the path changes, the centre frequency
// when it changes in RF mode, and always the oscillator offset.
GridSettings expandMultibandGridSettings(const std::vector<CenterOffset>& pairs, const std::string& gridNode);

}  // namespace qorvex
