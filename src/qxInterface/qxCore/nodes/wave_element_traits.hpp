#pragma once
// Node element traits of the wave records whose timestamps or defaults differ
// from the plain records'.
#include "qxInterface/qxCore/nodes/node_element_traits.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"

namespace qorvex {

// Stamping a scope shot moves its first-sample and trigger times along.
template <>
struct NodeElementTraits<CoreScopeWave> {
  static std::uint64_t timestamp(const CoreScopeWave& e) noexcept { return e.timestamp; }
  static void setTimestamp(CoreScopeWave& e, std::uint64_t t) noexcept {
    e.timestamp = t;
    e.firstsampletimestamp = t;
    e.triggertimestamp = t;
  }
  static CoreScopeWave makeDefault() { return CoreScopeWave::defaultConstruct(); }
};

template <>
struct NodeElementTraits<CoreAdvisorWave> {
  static std::uint64_t timestamp(const CoreAdvisorWave& e) noexcept { return e.timestamp; }
  static void setTimestamp(CoreAdvisorWave& e, std::uint64_t t) noexcept { e.timestamp = t; }
  static CoreAdvisorWave makeDefault() { return CoreAdvisorWave::defaultConstruct(); }
};

template <>
struct NodeElementTraits<CoreSweeperWave> {
  static std::uint64_t timestamp(const CoreSweeperWave& e) noexcept { return e.timestamp; }
  static void setTimestamp(CoreSweeperWave& e, std::uint64_t t) noexcept { e.timestamp = t; }
  static CoreSweeperWave makeDefault() { return CoreSweeperWave::defaultConstruct(); }
};

// The spectrum record has no default of its own: an empty spectrum.
template <>
struct NodeElementTraits<CoreSpectrumWave> {
  static std::uint64_t timestamp(const CoreSpectrumWave& e) noexcept { return e.timestamp; }
  static void setTimestamp(CoreSpectrumWave& e, std::uint64_t t) noexcept { e.timestamp = t; }
  static CoreSpectrumWave makeDefault() { return CoreSpectrumWave(1, 0); }
};

}  // namespace qorvex
