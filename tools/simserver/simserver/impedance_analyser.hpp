#pragma once
// The impedance analyser of IA devices: a device under test, set by the test
// nodes system/sim/dut/{kind,r,c,l}, seen through a fixed error two-port,
// and the user compensation the client loads as a binary image.
//
// DUT kinds: 0 the plain unit (50 ohm + 1 mH, no error, no demodulator
// model; what devices without the analyser report), 1 short, 2 open, 3 r
// parallel to c, 4 r, l and c in series (c 0: no capacitor).
//
// Error two-port (fixed, so that validation passes yet the error shows):
//   Zm = G * (Rs + j w Ls + (Zdut || Zp)),  Zp = 1 / (Gp + j w Cp)
// with Rs 0.5 ohm, Ls 20 nH, Cp 5 pF, Gp 1 nS, G = 1.02 * exp(0.01 j).
// The unit's voltage and current demodulators (imps/0/{voltage,current}/
// demodselect) report V = I * Zm and I = (A / sqrt 2) / (Zm + 50 ohm), A the
// drive amplitude of sigouts/<output/select>/amplitudes/<output/demod>.
//
// With imps/0/calib/user/enable 1 and a user image loaded, the reading is
// corrected by open/short/load: the cross ratio of the measurement with the
// measured short, load and open equals that of the true impedance with
// their references. The trace used is the one whose last current range is
// the current range in force (currins/0/range), else the first; its lists
// are interpolated in frequency (piecewise cubic, shape preserving, per
// component), extrapolated flat beyond the ends.
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

struct DeviceSpec;

// One trace of a calibration image, as far as the simulator uses it.
struct SimCalibTrace {
  std::uint32_t flags = 0, voltageChannel = 0, currentChannel = 0, outputChannel = 0;
  std::vector<float> voltageRanges, currentRanges;
  std::complex<double> shortRL, openRC, loadRC, short2TRL, open2TRC, load2TRC;
  float extVoltageGain = 1, extCurrentGain = 1;
  double voltageOffset = 0, currentOffset = 0;
  std::vector<double> frequency;
  std::vector<std::complex<double>> zShort, zOpen, zLoad, zCommonMode, zShort2Pt, zLoad2Pt;
};

struct SimCalibImage {
  std::uint32_t version = 0, mode = 0;
  std::string device, preamp, time, comment, lastInternalCalib;
  double start = 0, stop = 0;
  std::int64_t points = 0;
  std::vector<double> compDelay;
  std::vector<std::complex<double>> freqLimit4T, freqLimit2T;
  std::vector<SimCalibTrace> traces;
};

// Decodes an image; nullopt with `error` set when it is malformed.
std::optional<SimCalibImage> decodeCalibImage(const std::vector<std::uint8_t>& bytes, std::string& error);
// The image as calibration JSON text (numbers with 17 digits).
std::string calibImageJson(const SimCalibImage& image);

// Adds the analyser's nodes (IA devices only).
void addImpedanceAnalyserNodes(NodeTree& tree, const DeviceSpec& d);

class ImpedanceAnalyser {
public:
  ImpedanceAnalyser(NodeTree& tree, std::string root) : tree_(tree), root_(std::move(root)) {}

  // Whether the DUT model is on (kind not 0).
  bool active() const;
  std::complex<double> dutImpedance(double f) const;
  // What the unit measures at f, before any compensation.
  std::complex<double> rawImpedance(double f) const;
  // What it reports: the raw value, compensated when the user compensation is on.
  std::complex<double> reportedImpedance(double f) const;
  // Voltage (voltage = true) or current demodulator value at f.
  std::complex<double> demodValue(bool voltage, double f) const;
  int voltageDemod() const;
  int currentDemod() const;

  // Takes an image written to the user or internal binary data node.
  bool loadImage(const std::vector<std::uint8_t>& bytes, bool user, std::string& error);

private:
  double number(const std::string& sub) const;
  std::int64_t integer(const std::string& sub) const;

  NodeTree& tree_;
  std::string root_;
  std::optional<SimCalibImage> user_;
  std::optional<SimCalibImage> internal_;
};

}  // namespace qorvex::simserver
