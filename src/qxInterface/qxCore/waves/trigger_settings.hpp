#pragma once
// Settings of one software trigger set; the owning module binds its
// parameters to these fields and the trigger objects read them at every
// evaluation.
#include <cstdint>
#include <string>

namespace qorvex {

struct TriggerSettings {
  explicit TriggerSettings(std::uint64_t index) : index_(index) {}

  std::uint64_t index() const noexcept { return index_; }
  // Stores h and derives the arm offsets from the edge bits.
  void setHysteresis(double h) noexcept {
    hysteresis = h;
    lowerArmOffset = (edge & 1) ? -h : 0.0;
    upperArmOffset = (edge & 2) ? h : 0.0;
  }

  std::string triggerNode;
  std::string path;
  std::string triggerPath;
  std::uint64_t type = 1;
  std::uint64_t edge = 1;
  std::uint64_t source = 2;
  std::uint64_t eventCountMode = 1;
  std::uint64_t count = 1;
  double level = 0.0;
  double hysteresis = 0.0;
  double lowerArmOffset = 0.0;
  double upperArmOffset = 0.0;
  bool findLevel = false;
  std::uint64_t holdoffCount = 0;
  double holdoffTime = 0.2;
  double delay = -0.001;
  double duration = 0.01;
  double bandwidth = 0.0;
  std::uint64_t bits = 1;
  std::uint32_t bitMask = 1;
  std::uint64_t hwTriggerBits = 4;
  bool retrigger = false;
  double pulseMin = 0.0;
  double pulseMax = 0.001;
  bool endless = false;
  std::uint32_t gridMode = 0;
  std::uint32_t gridOperation = 1;
  std::uint32_t gridCols = 512;
  std::uint32_t gridRows = 1;
  std::uint32_t gridRepetitions = 1;
  bool gridRowRepetition = false;
  std::uint32_t gridDirection = 0;

private:
  std::uint64_t index_;
};

}  // namespace qorvex
