#pragma once
// Per-thread counters and random engine of one compilation; each compile
// resets them when it builds its global scope.
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace qorvex::awg {

class Resources;

// The prefix ("label" when empty) followed by the label counter, which then advances.
std::string makeUniqueLabel(const std::string& prefix);
std::string makeUniqueLabel(const std::shared_ptr<Resources>& resources, const std::string& prefix);
// A fresh virtual register number (register 0 is the zero register).
std::int32_t nextRegisterId();
// Labels from 0, registers from 1, the random engine reseeded with 5489.
void resetCompileCounters();
// The random waveform functions' engine, created per thread seeded with 5489.
std::mt19937_64& sequencerRandomEngine();

}  // namespace qorvex::awg
