#pragma once
// The result of an impedance compensation: a header and one trace per
// measurement condition, the names under which their codes appear in files
// and messages, the rules that derive one trace from others, and the
// crossing search of the frequency-limit logic.
#include "modules/impedance/interpolator_complex_pchip.hpp"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

using ComplexList = std::vector<std::complex<double>>;

enum ImpedanceCalibrationMode : std::uint32_t {
  calibModeNone = 0,
  calibModeS = 1,
  calibModeO = 2,
  calibModeSO = 3,
  calibModeL = 4,
  calibModeSL = 5,
  calibModeOL = 6,
  calibModeSOL = 7,
  calibModeLLL = 8,
  calibModeInternal = 16,
};

// Indices of the z lists of a trace, as files and messages name them.
enum ImpedanceZIndex : int {
  zIndexShort = 0,
  zIndexOpen = 1,
  zIndexLoad = 2,
  zIndexLoad1 = 3,
  zIndexLoad2 = 4,
  zIndexCommonMode = 8,
  zIndexShort2Pt = 9,
  zIndexLoad2Pt = 10,
};

// Bits of a trace's flags: how its lists were obtained.
namespace calib_flags {
inline constexpr std::uint32_t short4TRatio = 0x1;
inline constexpr std::uint32_t open4TRatio = 0x2;
inline constexpr std::uint32_t load4TRatio = 0x4;
inline constexpr std::uint32_t short4TCopy = 0x10;
inline constexpr std::uint32_t open4TCopy = 0x20;
inline constexpr std::uint32_t load4TCopy = 0x40;
inline constexpr std::uint32_t short2TRatio = 0x100;
inline constexpr std::uint32_t load2TRatio = 0x400;
inline constexpr std::uint32_t copy2T = 0x4000;
}  // namespace calib_flags

struct ImpedanceCalibrationTrace {
  ImpedanceCalibrationTrace() = default;
  // `pointCount` NaN frequencies and (NaN, NaN) z values.
  ImpedanceCalibrationTrace(std::string label, std::size_t pointCount);

  // Builds the five interpolators over the frequency list.
  void buildInterpolators();

  std::string label;
  std::uint32_t flags = 0;
  std::uint32_t voltageChannel = 0;
  std::uint32_t currentChannel = 0;
  std::uint32_t outputChannel = 0;
  std::vector<float> voltageRanges;
  std::vector<float> currentRanges;
  float extVoltageGain = 1.0F;
  float extCurrentGain = 1.0F;
  std::complex<double> shortRL;
  std::complex<double> openRC;
  std::complex<double> loadRC;
  std::complex<double> short2TRL;
  std::complex<double> open2TRC;
  std::complex<double> load2TRC;
  std::vector<double> frequency;
  ComplexList zShort;
  ComplexList zOpen;
  ComplexList zLoad;
  ComplexList zCommonMode;
  ComplexList zShort2Pt;
  ComplexList zLoad2Pt;
  double voltageOffset = 0.0;
  double currentOffset = 0.0;
  InterpolatorComplexPchip shortInterpolator;
  InterpolatorComplexPchip openInterpolator;
  InterpolatorComplexPchip loadInterpolator;
  InterpolatorComplexPchip short2PtInterpolator;
  InterpolatorComplexPchip load2PtInterpolator;
};

struct ImpedanceCalibrationData {
  std::uint32_t version = 1;
  std::string device;
  std::string time;
  std::string comment;
  std::string preamp;
  std::string lastInternalCalib;
  std::uint32_t mode = calibModeNone;
  double start = 1000.0;
  double stop = 10000.0;
  std::int64_t points = 2;
  std::vector<double> compDelay;
  ComplexList freqLimit4T;
  ComplexList freqLimit2T;
  std::uint64_t currentInput = 0;
  std::uint64_t voltageInput = 0;
  std::vector<ImpedanceCalibrationTrace> traces;

  void resizeTraces(std::size_t count) { traces.resize(count); }
  void setDefaultFreqLimits();

  // Derive trace `traceIndex` by `rule`: empty does nothing, one index copies
  // that trace's reference and lists, three indices a, b, c copy a and scale
  // its list point by point by b / c. Every index and list length is checked
  // first; any other rule, a missing trace or unequal lists throw
  // "Illegal calculation rule for impedance trace.".
  void calculateShort4T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule);
  void calculateOpen4T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule);
  void calculateLoad4T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule);
  void calculateShort2T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule);
  void calculateLoad2T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule);
};

// Names; unknown codes throw QXException.
std::string impedanceCalibrationModeToString(std::uint32_t mode);
std::string impedanceCurrentInputNumberToString(std::uint64_t number);
std::string impedanceVoltageInputNumberToString(std::uint64_t number);
std::string impedanceStep2String(std::uint32_t mode, int zIndex);

struct ComputeBandwidthResult {
  bool unique = false;
  int index = -1;
};

struct ComputeBandwidth {
  // Where the averaged values cross below `compareValue`; with several
  // crossings and `handleMultiple`,
  // the last point at or above the smallest original value before the last
  // crossing.
  static ComputeBandwidthResult computeIndex(const std::vector<double>& avgVals, const std::vector<double>& origVals,
                                             double compareValue, bool handleMultiple);
};

}  // namespace qorvex
