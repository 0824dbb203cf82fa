#include "simserver/device_catalog.hpp"
#include "simserver/result_vectors.hpp"

#include "simserver/pid_nodes.hpp"
#include "simserver/impedance_analyser.hpp"
#include "simserver/settings_nodes.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qorvex::simserver {

double DeviceSpec::minTimeConstant() const {
  return -(timeConstantDivider / static_cast<double>(clockbase)) / std::log(0.5000038146972656);
}

double DeviceSpec::maxTimeConstant() const {
  return -(timeConstantDivider / static_cast<double>(clockbase)) / std::log(0.9999999990686774);
}

std::uint64_t DeviceSpec::ticksPerMaxRateSample() const {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(clockbase) / maxDemodRate)));
}

double DeviceSpec::applicableDemodRate(double rate) const {
  if (!(rate > 0)) return rate;
  // Vector devices take whole divisions of the maximum rate (the vector's dt
  // counts them); the others whole ticks of the clock.
  const double base = demodVectors ? maxDemodRate : static_cast<double>(clockbase);
  return base / std::max(1.0, std::round(base / rate));
}

DeviceSpec makeDevice(const std::string& typeName, const std::string& id) {
  DeviceSpec d;
  d.id = NodeTree::normalize(id).substr(1);
  d.typeName = typeName;
  if (typeName.rfind("Varn", 0) == 0) {
    d.family = "Varn";
    d.options = "MF\nPID\nBOX";
    d.clockbase = 1800000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 14.0625e6, d.maxFreq = 600e6;
    // Its link carries one demodulator at the highest rate (900 MB/s of records).
    d.maxAggregateRate = 14.0625e6;
    d.oscillators = 4, d.demodulators = 8, d.counters = true;
  } else if (typeName.rfind("Pell", 0) == 0) {
    d.family = "Pell";
    d.options = typeName == "PellIA" ? "IA\nMF" : "MF";
    d.clockbase = 60000000, d.timeConstantDivider = 14;
    d.maxDemodRate = 1.6e6, d.maxFreq = 5e6;
    d.maxAggregateRate = 1.6e6;  // a gigabit link: one demodulator at the highest rate
    d.oscillators = 2, d.demodulators = 4, d.counters = false;
    d.impedance = true;
    d.impedanceAnalyser = typeName == "PellIA";
    // The analyser publishes both limit tables, so that its user compensation
    // works with the defaults; the lock-in types leave the two-terminal one out.
    d.twoTerminalLimits = d.impedanceAnalyser;
  } else if (typeName.rfind("Tolm", 0) == 0) {
    d.family = "Tolm";
    d.options = typeName == "TolmIA" ? "IA\nMF" : "MF";
    // The Tolm impedance analyser: a TolmLI with option IA, its impedance
    // unit and the transimpedance amplifier.
    d.impedance = d.impedanceAnalyser = typeName == "TolmIA";
    if (d.impedanceAnalyser) d.typeName = "TolmLI";
    d.clockbase = 210000000, d.timeConstantDivider = 114;
    d.maxDemodRate = 0.8e6, d.maxFreq = 50e6;
    d.maxAggregateRate = 0.8e6;
    d.oscillators = 2, d.demodulators = 6, d.counters = false;
  } else if (typeName == "BriskLI") {
    // An RF lock-in: signals reach it through a mixer whose synthesizer sets
    // the centre frequency; demodulators stream vectors.
    d.family = "Brisk";
    d.options = "";
    d.clockbase = 6000000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 1.6e6, d.maxFreq = 8.5e9;
    d.maxAggregateRate = 6.4e6;  // 16-byte vector samples: all four demodulators at the highest rate
    d.oscillators = 2, d.demodulators = 4, d.counters = false;
    d.synthesizers = 2;
    d.maxOffset = 1e9;
    d.demodVectors = true;
    d.resultChannels = 4;
  } else if (typeName == "DunelLI") {
    // A baseband lock-in streaming demodulator vectors like the Brisk family.
    d.family = "Dunel";
    d.options = "";
    d.clockbase = 1800000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 1.6e6, d.maxFreq = 600e6;
    d.maxAggregateRate = 6.4e6;
    d.oscillators = 2, d.demodulators = 4, d.counters = false;
    d.demodVectors = true;
  } else if (typeName == "Corvan8") {
    // An eight-output waveform generator: four cores of two outputs each.
    d.family = "Corvan";
    d.options = "";
    d.clockbase = 2400000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 1.6e6, d.maxFreq = 1e9;
    d.maxAggregateRate = 1.6e6;
    d.oscillators = 8, d.demodulators = 0, d.counters = false;
    d.awgCores = 4, d.awgWaves = 16;
    d.sampleClock = 2.4e9;
  } else if (typeName == "Corvan4") {
    // The four-output waveform generator: two cores.
    d.family = "Corvan";
    d.options = "";
    d.clockbase = 2400000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 1.6e6, d.maxFreq = 1e9;
    d.maxAggregateRate = 1.6e6;
    d.oscillators = 4, d.demodulators = 0, d.counters = false;
    d.awgCores = 2, d.awgWaves = 16;
    d.sampleClock = 2.4e9;
  } else if (typeName == "BriskQC") {
    // Qubit controller: sequencers of quantum-analyser and signal-generator channels.
    d.family = "Brisk";
    d.options = "";
    d.clockbase = 2000000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 1.6e6, d.maxFreq = 8.5e9;
    d.maxAggregateRate = 1.6e6;
    d.oscillators = 2, d.demodulators = 0, d.counters = false;
  } else if (typeName == "QuellQA") {
    // A quantum analyser: complex results per readout channel.
    d.family = "Quell";
    d.options = "";
    d.clockbase = 1800000000, d.timeConstantDivider = 128;
    d.maxDemodRate = 1.6e6, d.maxFreq = 600e6;
    d.maxAggregateRate = 1.6e6;
    d.oscillators = 1, d.demodulators = 0, d.counters = false;
    d.resultChannels = 16;
  } else {
    throw std::invalid_argument("device type not simulated: " + typeName);
  }
  return d;
}

std::vector<std::string> simulatedDeviceTypes() { return {"VarnLI", "Varn", "PellLI", "PellIA", "Pell", "TolmLI", "TolmIA", "Tolm", "BriskLI", "DunelLI", "Corvan8", "Corvan4", "BriskQC", "QuellQA"}; }

DeviceSpec deviceFromArgument(const std::string& argument) {
  const auto first = argument.find(':');
  const auto second = first == std::string::npos ? first : argument.find(':', first + 1);
  const std::string id = argument.substr(first + 1, second == std::string::npos ? second : second - first - 1);
  if (first == std::string::npos || id.empty()) throw std::invalid_argument("--device wants TYPE:ID or TYPE:ID:OPTIONS");
  // Only the listed types: the ones the help names.
  const std::string type = argument.substr(0, first);
  const auto types = simulatedDeviceTypes();
  if (std::find(types.begin(), types.end(), type) == types.end())
    throw std::invalid_argument("device type not simulated: " + type);
  DeviceSpec d = makeDevice(type, id);
  if (second == std::string::npos) return d;
  const std::string list = argument.substr(second + 1);
  std::size_t at = 0;
  do {
    const auto comma = list.find(',', at);
    const std::string option = list.substr(at, comma == std::string::npos ? comma : comma - at);
    // Options are single words: one line each in features/options.
    const bool word = !option.empty() && std::all_of(option.begin(), option.end(), [](unsigned char c) {
      return std::isalnum(c) != 0;
    });
    if (!word) throw std::invalid_argument("bad device option '" + option + "' in " + argument);
    if (("\n" + d.options + "\n").find("\n" + option + "\n") == std::string::npos)
      d.options += (d.options.empty() ? "" : "\n") + option;
    at = comma == std::string::npos ? comma : comma + 1;
  } while (at != std::string::npos);
  return d;
}

AwgDescriptorKind awgDescriptorKindFromName(const std::string& name) {
  if (name == "valid") return AwgDescriptorKind::valid;
  if (name == "badjson") return AwgDescriptorKind::badJson;
  if (name == "nowaves") return AwgDescriptorKind::noWaves;
  if (name == "toolong") return AwgDescriptorKind::tooLong;
  throw std::invalid_argument("unknown descriptor kind: " + name);
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr unsigned RO = readable;
constexpr unsigned RW = readable | writable | setting;
constexpr unsigned WO = writable;

// How often a templated node repeats ('#' in the path is the index).
enum class Repeat { once, oscillators, demodulators, auxOutputs, auxInputs, sigIns, counters, impedance, impedanceDevice, frequencyLimits, frequencyLimits2T, synthesizers, scopes, waves };

struct NodeTemplate {
  const char* path;  // below the device root
  NodeKind kind;
  unsigned access;
  double minimum, maximum;
  double initial;  // doubles and integers
  Repeat repeat;
  const char* unit;
  const char* description;
  SetHook hook = SetHook::none;
};

// The nodes every simulated device has. Limits that depend on the device
// (frequencies, time constants, rates) are filled in by addDeviceNodes.
const NodeTemplate kDeviceNodes[] = {
    {"oscs/#/freq", NodeKind::doubleValue, RW, 0, 0, 100e3, Repeat::oscillators, "Hz", "Frequency of the oscillator."},
    {"demods/#/oscselect", NodeKind::integerValue, RW, 0, 0, 0, Repeat::demodulators, "", "Oscillator of the demodulator."},
    {"demods/#/harmonic", NodeKind::integerValue, RW, 1, 1023, 1, Repeat::demodulators, "", "Harmonic of the reference frequency."},
    {"demods/#/order", NodeKind::integerValue, RW, 1, 8, 3, Repeat::demodulators, "", "Order of the low-pass filter."},
    {"demods/#/timeconstant", NodeKind::doubleValue, RW, 0, 0, 0.01, Repeat::demodulators, "s", "Time constant of the low-pass filter."},
    {"demods/#/rate", NodeKind::doubleValue, RW, 0, 0, 1674.107, Repeat::demodulators, "1/s", "Sampling rate of the demodulator.", SetHook::demodRate},
    {"demods/#/enable", NodeKind::integerValue, RW, 0, 1, 0, Repeat::demodulators, "", "Streaming of demodulator samples."},
    {"demods/#/phaseshift", NodeKind::doubleValue, RW, -180, 180, 0, Repeat::demodulators, "deg", "Phase shift of the reference."},
    {"demods/#/sinc", NodeKind::integerValue, RW, 0, 1, 0, Repeat::demodulators, "", "Sinc filter of the demodulator."},
    {"demods/#/adcselect", NodeKind::integerValue, RW, 0, 15, 0, Repeat::demodulators, "", "Signal input of the demodulator."},
    {"demods/#/trigger", NodeKind::integerValue, RW, 0, 0xFFFF, 0, Repeat::demodulators, "", "Trigger mode of the demodulator."},
    {"demods/#/sample", NodeKind::demodSample, RO, 0, 0, 0, Repeat::demodulators, "", "Demodulator samples."},
    {"sigouts/0/amplitude", NodeKind::doubleValue, RW, 0, 1.5, 0.5, Repeat::once, "V", "Drive amplitude."},
    {"sigouts/0/on", NodeKind::integerValue, RW, 0, 1, 1, Repeat::once, "", "Signal output on."},
    {"sigins/#/range", NodeKind::doubleValue, RW, 0.001, 3, 1, Repeat::sigIns, "V", "Input range."},
    {"sigins/#/imp50", NodeKind::integerValue, RW, 0, 1, 0, Repeat::sigIns, "", "50 ohm input impedance."},
    {"auxouts/#/offset", NodeKind::doubleValue, RW, -10, 10, 0, Repeat::auxOutputs, "V", "Offset of the auxiliary output."},
    {"auxins/#/averaging", NodeKind::integerValue, RW, 0, 15, 0, Repeat::auxInputs, "", "Averaging of the auxiliary inputs."},
    {"auxins/#/sample", NodeKind::auxInSample, RO, 0, 0, 0, Repeat::auxInputs, "V", "Auxiliary input samples."},
    {"dios/0/output", NodeKind::integerValue, RW, 0, 0xFFFFFFFF, 0, Repeat::once, "", "Digital output bits."},
    {"dios/0/drive", NodeKind::integerValue, RW, 0, 15, 0, Repeat::once, "", "Digital output drive."},
    {"dios/0/input", NodeKind::dioSample, RO, 0, 0, 0, Repeat::once, "", "Digital input samples."},
    {"cnts/#/enable", NodeKind::integerValue, RW, 0, 1, 0, Repeat::counters, "", "Counter enable."},
    {"cnts/#/period", NodeKind::doubleValue, RW, 1e-3, 100, 0.01, Repeat::counters, "s", "Counter period."},
    {"cnts/#/sample", NodeKind::counterSample, RO, 0, 0, 0, Repeat::counters, "", "Counter samples."},
    {"imps/#/enable", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedance, "", "Impedance measurement enable."},
    {"imps/#/sample", NodeKind::impedanceSample, RO, 0, 0, 0, Repeat::impedance, "", "Impedance samples."},
    {"imps/#/mode", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedance, "", "Impedance mode: 0 four-terminal, 1 two-terminal."},
    {"imps/#/demod/oscselect", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedance, "", "Oscillator of the impedance demodulators."},
    {"imps/#/demod/rate", NodeKind::doubleValue, RW, 0, 1.6e6, 1674.107, Repeat::impedance, "1/s", "Sampling rate of the impedance unit."},
    {"imps/#/voltage/demodselect", NodeKind::integerValue, RW, 0, 3, 0, Repeat::impedance, "", "Demodulator on the voltage input."},
    {"imps/#/current/demodselect", NodeKind::integerValue, RW, 0, 3, 1, Repeat::impedance, "", "Demodulator on the current input."},
    {"imps/#/voltage/inputselect", NodeKind::integerValue, RW, 0, 15, 0, Repeat::impedance, "", "Voltage input selection."},
    {"imps/#/current/inputselect", NodeKind::integerValue, RW, 0, 15, 0, Repeat::impedance, "", "Current input selection."},
    {"imps/#/auto/inputrange", NodeKind::integerValue, RW, 0, 2, 0, Repeat::impedance, "", "Automatic input range: 0 off, 1 by range steps, 2 by the unit."},
    {"imps/#/auto/suppress", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedance, "", "Suppress automatic adjustments for a while."},
    {"imps/#/oneperiod/enable", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedance, "", "Measure over one signal period at low frequencies."},
    {"currins/0/range", NodeKind::doubleValue, RW, 1e-9, 0.01, 1e-3, Repeat::impedanceDevice, "A", "Current input range."},
    {"currins/0/autorange", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedanceDevice, "", "Adjust the current input range once."},
    {"currins/0/rangestep/trigger", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedanceDevice, "", "Current input range step now."},
    {"sigins/0/autorange", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedanceDevice, "", "Adjust the voltage input range once."},
    {"sigins/0/rangestep/trigger", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedanceDevice, "", "Voltage input range step now."},
    {"raw/impedance/rangesteptrigger", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedanceDevice, "", "Range step of both inputs now."},
    {"raw/impedance/minmaxreset", NodeKind::integerValue, RW, 0, 1, 0, Repeat::impedanceDevice, "", "Reset the input level extremes."},
    {"raw/currins/0/rangestep/minrange", NodeKind::doubleValue, RW, 0, 0.01, 0, Repeat::impedanceDevice, "A", "Smallest current range of range steps."},
    {"raw/currins/0/rangestep/invalidatetime", NodeKind::doubleValue, RW, 0, 10, 0.01, Repeat::impedanceDevice, "s", "Data invalid after a current range step."},
    {"raw/sigins/0/rangestep/invalidatetime", NodeKind::doubleValue, RW, 0, 10, 0.01, Repeat::impedanceDevice, "s", "Data invalid after a voltage range step."},
    {"raw/currins/0/rangestep/minacquisitiontime", NodeKind::doubleValue, RW, 0, 10, 0.01, Repeat::impedanceDevice, "s", "Shortest time between current range steps."},
    {"raw/sigins/0/rangestep/minacquisitiontime", NodeKind::doubleValue, RW, 0, 10, 0.01, Repeat::impedanceDevice, "s", "Shortest time between voltage range steps."},
    {"system/impedance/freqlimit4T/#/freq", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::frequencyLimits, "Hz", "Frequency limit of a four-terminal current range."},
    {"system/impedance/freqlimit4T/#/range", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::frequencyLimits, "A", "Smallest four-terminal current range above the limit."},
    {"system/impedance/freqlimit2T/#/freq", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::frequencyLimits2T, "Hz", "Frequency limit of a two-terminal current range."},
    {"system/impedance/freqlimit2T/#/range", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::frequencyLimits2T, "A", "Smallest two-terminal current range above the limit."},
    {"scopes/#/enable", NodeKind::integerValue, RW, 0, 1, 0, Repeat::scopes, "", "Scope running."},
    {"scopes/#/length", NodeKind::integerValue, RW, 16, 1 << 20, 4096, Repeat::scopes, "", "Samples per channel of a shot."},
    {"scopes/#/time", NodeKind::integerValue, RW, 0, 16, 0, Repeat::scopes, "", "Sampling rate exponent."},
    {"scopes/#/channel", NodeKind::integerValue, RW, 1, 3, 1, Repeat::scopes, "", "Channels of the scope (bit set)."},
    {"scopes/#/trigholdoff", NodeKind::doubleValue, RW, 0, 10, 0.01, Repeat::scopes, "s", "Hold-off between shots."},
    {"scopes/#/wave", NodeKind::scopeWave, RO, 0, 0, 0, Repeat::scopes, "", "Scope shots."},
    {"awgs/0/waveform/waves/#", NodeKind::vector, RW, 0, 0, 0, Repeat::waves, "", "Waveform memory."},
    {"awgs/0/commandtable/data", NodeKind::vector, RW, 0, 0, 0, Repeat::once, "", "Command table (text)."},
    {"synthesizers/#/centerfreq", NodeKind::doubleValue, RW, 0, 8.5e9, 1e9, Repeat::synthesizers, "Hz", "Centre frequency of the mixing synthesizer."},
    {"sigins/#/rfpath", NodeKind::integerValue, RW, 0, 1, 1, Repeat::synthesizers, "", "Signal input path: 0 baseband, 1 RF."},
    {"sigouts/#/rfpath", NodeKind::integerValue, RW, 0, 1, 1, Repeat::synthesizers, "", "Signal output path: 0 baseband, 1 RF."},
    {"raw/awgs/0/sweeps/0/enable", NodeKind::integerValue, RW, 0, 1, 0, Repeat::once, "", "Sweep unit of the waveform generator running.", SetHook::awgSweepEnable},
    {"raw/awgs/0/sweeps/0/mode", NodeKind::integerValue, RW, 0, 1, 0, Repeat::once, "", "1: each value written is applied to the node; 0: the program steps."},
    {"raw/awgs/0/sweeps/0/count", NodeKind::integerValue, RW, 0, 1 << 20, 0, Repeat::once, "", "Points of the sweep unit."},
    {"raw/awgs/0/sweeps/0/duration", NodeKind::doubleValue, RW, 0, 1e6, 0, Repeat::once, "", "Duration of a point."},
    {"raw/awgs/0/sweeps/0/value", NodeKind::doubleValue, RW, -inf, inf, 0, Repeat::once, "", "Value applied next.", SetHook::awgSweepValue},
    {"cpus/0/program", NodeKind::program, readable | writable, 0, 0, 65535, Repeat::once, "", "Program memory of the processor."},
    {"status/time", NodeKind::integerValue, RO, 0, 0, 0, Repeat::once, "", "Device time in ticks."},
    {"raw/stats/sync", NodeKind::integerValue, RO, 0, 0, 0, Repeat::once, "", "Device time when the settings before the read took effect."},
    {"status/echowrite", NodeKind::integerValue, WO, -inf, inf, 0, Repeat::once, "", "Echo request.", SetHook::echo},
    {"status/echoread", NodeKind::integerValue, RO, 0, 0, 0, Repeat::once, "", "Echo response."},
    {"system/properties/timebase", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "s", "Seconds per timestamp tick."},
    {"system/properties/maxdemodrate", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "1/s", "Highest demodulator rate."},
    {"system/properties/maxaggregaterate", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "1/s", "Highest sum of the demodulator rates that the data link carries."},
    {"system/properties/minfreq", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "Hz", "Lowest oscillator frequency."},
    {"system/properties/maxfreq", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "Hz", "Highest oscillator frequency."},
    {"system/properties/mintimeconstant", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "s", "Shortest time constant."},
    {"system/properties/maxtimeconstant", NodeKind::doubleValue, RO, 0, 0, 0, Repeat::once, "s", "Longest time constant."},
    {"system/properties/negativefreq", NodeKind::integerValue, RO, 0, 0, 1, Repeat::once, "", "Negative frequencies allowed."},
    {"system/fwrevision", NodeKind::integerValue, RO, 0, 0, 67225, Repeat::once, "", "Firmware revision."},
    {"system/sim/double", NodeKind::doubleValue, RW, -1e6, 1e6, 1.5, Repeat::once, "", "Double setting clamped to +-1e6."},
    {"system/sim/integer", NodeKind::integerValue, RW, -1000, 1000, 3, Repeat::once, "", "Integer setting clamped to +-1000."},
    {"system/sim/complex", NodeKind::complex, RW, -inf, inf, 0, Repeat::once, "", "Complex setting."},
    {"system/sim/string", NodeKind::string, RW, 0, 0, 0, Repeat::once, "", "Free text setting."},
    {"system/sim/readonly", NodeKind::doubleValue, RO, 0, 0, 42, Repeat::once, "", "Read-only value."},
    {"system/sim/writeonly", NodeKind::doubleValue, WO, -inf, inf, 0, Repeat::once, "", "Write-only value."},
};

int repeatCount(Repeat r, const DeviceSpec& d) {
  switch (r) {
    case Repeat::once: return 1;
    case Repeat::oscillators: return d.oscillators;
    case Repeat::demodulators: return d.demodulators;
    case Repeat::auxOutputs: return 4;
    case Repeat::auxInputs: return 1;
    case Repeat::sigIns: return 2;
    case Repeat::counters: return d.counters ? 2 : 0;
    case Repeat::impedance: return d.impedance ? 1 : 0;
    case Repeat::impedanceDevice: return d.impedance ? 1 : 0;
    case Repeat::frequencyLimits: return d.impedance ? 8 : 0;
    case Repeat::frequencyLimits2T: return d.impedance && d.twoTerminalLimits ? 8 : 0;
    case Repeat::synthesizers: return d.synthesizers;
    case Repeat::scopes: return 1;
    case Repeat::waves: return 2;
  }
  return 0;
}

std::string expand(const char* pattern, int index) {
  std::string path = pattern;
  auto hash = path.find('#');
  if (hash != std::string::npos) path.replace(hash, 1, std::to_string(index));
  return path;
}

// The first wave of every core: 1000 samples of two channels and a marker
// word, channel 0 a step from 0 to 0.5 at sample 100, channel 1 a ramp.
constexpr std::uint32_t kDefaultWaveSamples = 1000;

std::vector<std::uint8_t> defaultAwgWave() {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kDefaultWaveSamples * 3 * 2);
  auto put = [&bytes](std::int16_t w) {
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(w) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(w) >> 8));
  };
  for (std::uint32_t i = 0; i < kDefaultWaveSamples; ++i) {
    put(static_cast<std::int16_t>(i >= 100 ? 16384 : 0));
    put(static_cast<std::int16_t>(static_cast<std::int32_t>(i) * 32 - 16000));
    put(static_cast<std::int16_t>(i % 2));
  }
  return bytes;
}

std::string awgDescriptorText(AwgDescriptorKind kind) {
  switch (kind) {
    case AwgDescriptorKind::badJson: return R"({"waveforms": [{"channels": "2", "length": )";
    case AwgDescriptorKind::noWaves: return R"({"waveforms": []})";
    case AwgDescriptorKind::tooLong:
      return R"({"waveforms": [{"name": "wave0", "channels": "2", "length": "10000001", "marker_bits": "1;1"}]})";
    case AwgDescriptorKind::valid: break;
  }
  return R"({"waveforms": [{"name": "wave0", "channels": "2", "length": ")" + std::to_string(kDefaultWaveSamples) +
         R"(", "marker_bits": "1;1"}]})";
}

void addAwgNodes(NodeTree& tree, const DeviceSpec& d, const std::string& root) {
  if (d.sampleClock > 0) {
    NodeSpec spec;
    spec.path = root + "system/clocks/sampleclock/freq";
    spec.kind = NodeKind::doubleValue;
    spec.access = RW;
    spec.unit = "Hz";
    spec.description = "Sample clock of the waveform generators.";
    NodeValue v;
    v.number = d.sampleClock;
    tree.add(std::move(spec), std::move(v));
  }
  for (int core = 0; core < d.awgCores; ++core) {
    const std::string base = root + "awgs/" + std::to_string(core) + "/waveform/";
    NodeSpec spec;
    spec.path = base + "descriptors";
    spec.kind = NodeKind::vector;
    spec.access = RW;
    spec.description = "Descriptors of the waves in memory (JSON).";
    NodeValue v;
    const std::string text = awgDescriptorText(d.awgDescriptors);
    v.vector.assign(text.begin(), text.end());
    v.elementType = VectorElementType::asciiz;
    tree.add(std::move(spec), std::move(v));
    for (int wave = 0; wave < d.awgWaves; ++wave) {
      NodeSpec w;
      w.path = base + "waves/" + std::to_string(wave);
      w.kind = NodeKind::vector;
      w.access = RW;
      w.description = "Waveform memory.";
      NodeValue data;
      data.elementType = VectorElementType::uint16;
      if (wave == 0) data.vector = defaultAwgWave();
      tree.add(std::move(w), std::move(data));
    }
  }
}

}  // namespace

void addDeviceNodes(NodeTree& tree, const DeviceSpec& d) {
  const std::string root = "/" + d.id + "/";
  for (const auto& t : kDeviceNodes) {
    for (int i = 0; i < repeatCount(t.repeat, d); ++i) {
      NodeSpec spec;
      spec.path = root + expand(t.path, i);
      spec.kind = t.kind;
      spec.access = t.access;
      spec.minimum = t.minimum;
      spec.maximum = t.maximum;
      spec.hook = t.hook;
      spec.unit = t.unit;
      spec.description = t.description;
      NodeValue v;
      v.number = t.initial;
      v.integer = static_cast<std::int64_t>(t.initial);
      tree.add(std::move(spec), std::move(v));
    }
  }
  // Device-dependent limits and values.
  auto set = [&](const std::string& sub, auto&& fn) {
    if (Node* n = tree.find(root + sub)) fn(*n);
  };
  auto setNumber = [&](const std::string& sub, double v) { set(sub, [&](Node& n) { n.value.number = v; }); };
  setNumber("system/properties/timebase", 1.0 / static_cast<double>(d.clockbase));
  setNumber("system/properties/maxdemodrate", d.maxDemodRate);
  setNumber("system/properties/maxaggregaterate", d.maxAggregateRate);
  setNumber("system/properties/minfreq", d.minFreq);
  setNumber("system/properties/maxfreq", d.maxFreq);
  setNumber("system/properties/mintimeconstant", d.minTimeConstant());
  setNumber("system/properties/maxtimeconstant", d.maxTimeConstant());
  const double oscMin = d.maxOffset > 0 ? -d.maxOffset : d.minFreq;
  const double oscMax = d.maxOffset > 0 ? d.maxOffset : d.maxFreq;
  for (int i = 0; i < d.oscillators; ++i)
    set("oscs/" + std::to_string(i) + "/freq", [&](Node& n) { n.spec.minimum = oscMin, n.spec.maximum = oscMax; });
  // Announced exactly when the oscillators take them: a client that plans a
  // sweep below 0 Hz on the announcement must see its values applied.
  set("system/properties/negativefreq", [&](Node& n) { n.value.integer = oscMin < 0 ? 1 : 0; });
  for (int i = 0; i < d.demodulators; ++i) {
    std::string p = "demods/" + std::to_string(i) + "/";
    set(p + "oscselect", [&](Node& n) { n.spec.maximum = d.oscillators - 1; n.value.integer = i % d.oscillators; });
    set(p + "timeconstant", [&](Node& n) { n.spec.minimum = d.minTimeConstant(), n.spec.maximum = d.maxTimeConstant(); });
    set(p + "rate", [&](Node& n) {
      n.spec.minimum = static_cast<double>(d.clockbase) / 4294967295.0;
      n.spec.maximum = d.maxDemodRate;
      n.value.number = d.applicableDemodRate(n.value.number);
    });
    set(p + "order", [&](Node& n) { n.spec.keywords = {"", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth"}; });
  }
  set("demods/0/enable", [](Node& n) { n.value.integer = 1; });
  // Frequency limits as published by impedance devices (unused pairs stay 0).
  // Both tables differ from the clients' standard ones, so that a test sees which was used.
  const std::pair<double, double> limits4T[] = {{1e-2, 1e7}, {1e-3, 1e6}, {1e-4, 1e5}, {1e-5, 1e3}};
  const std::pair<double, double> limits2T[] = {{1e-2, 1e7}, {1e-3, 1e6}, {1e-4, 2e4}, {1e-5, 2e3}};
  for (int i = 0; i < 4; ++i) {
    setNumber("system/impedance/freqlimit4T/" + std::to_string(i) + "/range", limits4T[i].first);
    setNumber("system/impedance/freqlimit4T/" + std::to_string(i) + "/freq", limits4T[i].second);
    setNumber("system/impedance/freqlimit2T/" + std::to_string(i) + "/range", limits2T[i].first);
    setNumber("system/impedance/freqlimit2T/" + std::to_string(i) + "/freq", limits2T[i].second);
  }
  set("sigins/0/imp50", [](Node& n) { n.spec.keywords = {"1m", "50"}; });
  set("awgs/0/commandtable/data", [](Node& n) { n.spec.elementType = VectorElementType::asciiz; n.value.elementType = VectorElementType::asciiz; });
  auto addText = [&](const std::string& sub, unsigned access, std::string value, std::vector<std::string> keywords = {}) {
    NodeSpec spec;
    spec.path = root + sub;
    spec.kind = NodeKind::string;
    spec.access = access;
    spec.keywords = std::move(keywords);
    NodeValue v;
    v.text = std::move(value);
    tree.add(std::move(spec), std::move(v));
  };
  addText("features/devtype", RO, d.typeName);
  addText("features/options", RO, d.options);
  addText("features/serial", RO, d.id);
  addText("features/code", WO, "");
  addText("system/sim/keyword", RW, "auto", {"auto", "manual", "off"});
  addText("system/fwlog", RO, "");
  addText("raw/awgs/0/sweeps/0/node", RW, "");
  addAwgNodes(tree, d, root);
  if (d.impedanceAnalyser) addImpedanceAnalyserNodes(tree, d);
  addResultNodes(tree, d, root);
  addSettingsNodes(tree, d);
  addPidNodes(tree, d);
}

void addServerNodes(NodeTree& tree, const ServerIdentity& identity, const std::vector<DeviceSpec>& devices) {
  auto add = [&](const char* path, NodeKind kind, unsigned access, NodeValue v) {
    NodeSpec spec;
    spec.path = path;
    spec.kind = kind;
    spec.access = access;
    tree.add(std::move(spec), std::move(v));
  };
  NodeValue revision;
  revision.integer = identity.packedRevision;
  add("/qx/about/revision", NodeKind::integerValue, RO, revision);
  NodeValue version;
  unsigned major = identity.packedRevision / 10000000, minor = identity.packedRevision / 100000 % 100;
  version.text = std::to_string(major) + "." + (minor < 10 ? "0" : "") + std::to_string(minor);
  add("/qx/about/version", NodeKind::string, RO, version);
  NodeValue clock;
  clock.number = identity.clockbase;
  add("/qx/clockbase", NodeKind::doubleValue, RO, clock);
  NodeValue list;
  for (const auto& d : devices) list.text += (list.text.empty() ? "" : ",") + d.id;
  add("/qx/devices", NodeKind::string, RO, list);
  NodeValue level;
  level.integer = 3;
  NodeSpec spec;
  spec.path = "/qx/debug/level";
  spec.kind = NodeKind::integerValue;
  spec.access = RW;
  spec.minimum = 0, spec.maximum = 6;
  tree.add(std::move(spec), level);
}

}  // namespace qorvex::simserver
