#pragma once
// Simulated instruments: per device type the properties that shape its node
// tree, and the node tables (data) of a device and of the server itself.
#include <cstdint>
#include <string>
#include <vector>

#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

// Generated waveform descriptors: a valid document, a document that is not
// JSON, one that lists no waves, one whose wave is longer than 10000000 samples.
enum class AwgDescriptorKind { valid, badJson, noWaves, tooLong };
// "valid", "badjson", "nowaves", "toolong"; throws std::invalid_argument otherwise.
AwgDescriptorKind awgDescriptorKindFromName(const std::string& name);

struct DeviceSpec {
  std::string id;        // "dev2345", lower case
  std::string typeName;  // "VarnLI"
  std::string family;    // "Varn"
  std::string options;   // option lines, '\n' separated
  std::uint64_t clockbase = 1800000000;  // timestamp ticks per second
  double maxDemodRate = 14.06e6;
  // Demodulator samples per second the data link carries for all
  // demodulators together; beyond it samples are lost (timestamp gaps).
  double maxAggregateRate = 14.06e6;
  double minFreq = 0, maxFreq = 600e6;
  unsigned timeConstantDivider = 128;  // demodulator filter clock divider
  int oscillators = 4, demodulators = 8;
  bool impedance = false, counters = true;
  int synthesizers = 0;  // RF devices: mixing synthesizers, one RF path switch per input and output
  // RF devices: the oscillators set the offset from the centre frequency, on
  // either side of it, up to this much (0: oscillators span minFreq..maxFreq).
  double maxOffset = 0;
  // Demodulators stream vectors of samples (Brisk family) instead of sample records.
  bool demodVectors = false;
  // Impedance devices: publish the two-terminal frequency limits too (without
  // them a client falls back to its standard table).
  bool twoTerminalLimits = false;
  // Impedance analyser (option IA): device under test, error model and
  // user compensation (simserver/impedance_analyser.hpp).
  bool impedanceAnalyser = false;
  // Waveform generators: cores (awgs/<n>), waves per core, and the sample
  // clock (system/clocks/sampleclock/freq, settable to any number).
  int awgCores = 0;
  int awgWaves = 0;
  double sampleClock = 0;
  // What the generated waveform descriptors of every core say.
  AwgDescriptorKind awgDescriptors = AwgDescriptorKind::valid;
  // The resonator between signal output and input: centre frequency (Hz) and quality factor.
  // Quantum analysers: readout result channels (see result_vectors.hpp) and
  // how far their result clock lags the device clock.
  int resultChannels = 0;
  std::uint64_t resultClockLagNs = 0;
  double resonance = 100e3;
  double quality = 50;

  double minTimeConstant() const;
  double maxTimeConstant() const;
  // Vector devices: ticks of one sample period at the maximum demodulator rate.
  std::uint64_t ticksPerMaxRateSample() const;
  // A demodulator rate as the device applies it.
  double applicableDemodRate(double rate) const;
};

// Device of a known type with the given id ("dev3456"); throws
// std::invalid_argument for types this server does not simulate.
DeviceSpec makeDevice(const std::string& typeName, const std::string& id);
// Types makeDevice knows.
std::vector<std::string> simulatedDeviceTypes();
// A device from the command line's "TYPE:ID" or "TYPE:ID:OPT,OPT,...": the
// listed options are added to the type's own (once each). Throws
// std::invalid_argument for another form, an unknown type or a bad option.
DeviceSpec deviceFromArgument(const std::string& argument);

struct ServerIdentity {
  std::uint32_t packedRevision = 230112345;  // major * 10^7 + minor * 10^5 + revision
  double clockbase = 210e6;                  // "/qx/clockbase"
};

void addDeviceNodes(NodeTree& tree, const DeviceSpec& device);
void addServerNodes(NodeTree& tree, const ServerIdentity& identity, const std::vector<DeviceSpec>& devices);

}  // namespace qorvex::simserver
