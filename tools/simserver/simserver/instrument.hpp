#pragma once
// One simulated instrument: a device clock counted in timebase ticks and the
// streams it produces from its settings. A resonator (by default 100 kHz,
// Q 50) sits between signal output and input; each demodulator filters the
// mixed-down signal with its low-pass filter (order, time constant), so
// settled values are (amplitude / sqrt 2) * H(f) at the demodulator's
// frequency f: harmonic * oscillator frequency, plus the synthesizer's centre
// frequency when its input takes the RF path.
#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "simserver/demod_vectors.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/impedance_analyser.hpp"
#include "simserver/input_noise.hpp"
#include "simserver/node_tree.hpp"
#include "simserver/sample_records.hpp"

namespace qorvex::simserver {

struct InstrumentTuning {
  std::uint32_t maxSamplesPerMessage = 4096;
  // Scope frames in one message (0: the whole shot in one message).
  std::uint32_t scopeFramesPerMessage = 0;
  // Scope sample encoding (1, 2, 3: 12, 16, 24 bits; 5, 6, 7 the same with
  // the extended header), whether the frame size stands in for it where it
  // can, and whether a shot is sent as one single frame.
  std::uint16_t scopeEncoding = 2;
  bool scopeImpliedEncoding = false;
  bool scopeSingleFrame = false;
  // Data bytes per frame of a demodulator vector.
  std::size_t vectorFrameBytes = 32768;
};

class Instrument {
public:
  // Called with the body of each node data frame produced (reference 0).
  using Emit = std::function<void(const std::string& path, std::vector<std::uint8_t> body)>;
  // Whether any client receives the path (streams nobody receives are not computed).
  using Wanted = std::function<bool(const std::string& path)>;

  Instrument(DeviceSpec spec, NodeTree& tree, InstrumentTuning tuning = {}, NoiseOptions noise = {});

  const DeviceSpec& spec() const { return spec_; }
  std::uint64_t now() const { return now_; }
  // Runs the device up to `ticks` (never backwards) and emits the samples due.
  // With `linkLimited` (the clock runs in real time), demodulator samples
  // beyond what the data link carries (DeviceSpec::maxAggregateRate) are
  // lost: their streams continue after a gap.
  void advanceTo(std::uint64_t ticks, const Wanted& wanted, const Emit& emit, bool linkLimited = false);
  // The device ran on to `ticks` while nothing was produced: every running
  // stream continues after a gap.
  void loseUntil(std::uint64_t ticks);

  // A resonator's response; the default is the one of every device unless its DeviceSpec says otherwise.
  static std::complex<double> resonator(double frequency, double resonance = 100e3, double quality = 50);
  std::complex<double> response(double frequency) const { return resonator(frequency, spec_.resonance, spec_.quality); }
  // Moves this device's resonator (from the next sample on).
  void setResonator(double resonance, double quality) { spec_.resonance = resonance, spec_.quality = quality; }
  // The centre frequency in force for a demodulator's input (0 on the baseband path)
  // and the frequency it demodulates at.
  double centerFrequency(int demod) const;
  double demodFrequency(int demod) const;
  // The model's settled value, without drift or noise.
  std::complex<double> settledDemodValue(int demod) const;
  // Gain and phase of the signal path at a device time (1 without noise).
  std::complex<double> signalPath(int demod, std::uint64_t ticks) const;

  // Current values for single reads.
  DemodSample demodSample(int demod) const;
  // Vector devices: the current value as a vector of one sample (node data bodies).
  std::vector<std::vector<std::uint8_t>> demodVectorValue(int demod) const;
  AuxInSample auxInSample(int channel) const;
  DioSample dioSample() const;
  CounterSample counterSample(int counter) const;
  ImpedanceSample impedanceSample(int channel) const;
  // The error of PID `pid` from its gains (see pidErrorBowl) at a device time.
  DoubleSample pidErrorSample(int pid, std::uint64_t ticks) const;
  // IA devices: the analyser model; null for the others.
  ImpedanceAnalyser* analyser() { return analyser_.get(); }

  // Stream faults, each taking effect at the next sample of the path.
  void skipSamples(const std::string& path, std::uint32_t samples);   // gap in timestamps
  void stepBack(const std::string& path, std::uint64_t ticks);        // timestamp goes backwards
  void nanSamples(const std::string& path, std::uint32_t samples);    // x (or first value) NaN; not in vectors
  // The stream sends nothing until resumed (a device whose stream died).
  void stopStream(const std::string& path, bool stopped = true);

  // The waveform generator's sweep unit applied a value at `ticks`: the first
  // sample of each demodulator, counter and impedance stream from then on
  // carries trigger bit 10.
  void announceAwgStep(std::uint64_t ticks) { awgStepAt_ = ticks, awgStepAnnounced_ = true; }
  // The sweep unit's program (mode 0) started at `ticks` with `count` steps, or stopped (count 0):
  // step k is announced 0.5 s * (k + 1) after the start on trigger bits 10 to 13 for three
  // samples of each stream, with k in bits 18 and up.
  void startAwgProgram(std::uint64_t ticks, std::uint64_t count) { awgProgramStart_ = ticks, awgProgramSteps_ = count; }
  // The program misses the trigger of one step.
  void dropAwgProgramTrigger(std::uint64_t step) { awgDroppedSteps_.push_back(step); }

private:
  struct DemodState {
    std::array<std::complex<double>, 8> stages{};
    std::uint64_t nextTs = 0;
    bool running = false;
  };
  struct PeriodicState {
    std::uint64_t nextTs = 0;
    bool running = false;
  };
  struct StreamFault {
    std::uint32_t skip = 0;
    std::uint64_t back = 0;
    std::uint32_t nan = 0;
  };
  struct ScopeState {
    std::uint64_t nextShot = 0;
    std::uint32_t sequence = 0;
    bool running = false;
  };

  // The settings a demodulator's stream reads every slice, found once: with
  // a thousand streams, building their paths and looking them up each slice
  // cost more than the samples. The values are read live, so a set takes
  // effect at the next slice as before.
  struct DemodNodes {
    std::string samplePath;
    const Node* enable = nullptr;
    const Node* rate = nullptr;
    const Node* order = nullptr;
    const Node* timeconstant = nullptr;
    const Node* oscselect = nullptr;
    const Node* harmonic = nullptr;
    const Node* phaseshift = nullptr;
    const Node* adcselect = nullptr;
  };
  const DemodNodes& demodNodes(int demod) const;
  // The device's other streams, found once in the same way.
  struct PeriodicStream {
    std::string path;
    PeriodicState* state = nullptr;
    const Node* enable = nullptr;  // counters, impedance
    const Node* rate = nullptr;    // counters: the period; PIDs, impedance: the stream rate
  };
  struct DeviceStreams {
    PeriodicStream auxIn, dio, impedance;
    std::vector<PeriodicStream> counters, pids;
    std::string scopePath;
    const Node* scopeEnable = nullptr;
    const Node* impedanceEnable = nullptr;
  };
  DeviceStreams& deviceStreams();
  static double number(const Node* n) { return n ? n->value.number : 0.0; }
  static std::int64_t integer(const Node* n) { return n ? n->value.integer : 0; }
  double oscillatorFrequency(std::int64_t osc) const;

  double number(const std::string& sub) const;
  std::int64_t integer(const std::string& sub) const;
  // The node of a setting of this device, looked up in the tree once: the
  // tree keeps its nodes where they are, and every slice reads dozens of them.
  const Node* setting(const std::string& sub) const;
  std::string path(const std::string& sub) const { return "/" + spec_.id + "/" + sub; }
  std::uint64_t demodPeriod(int demod) const;
  std::uint64_t pidStreamPeriod(double rate) const;
  // A vector of no samples yet, with the header fields of the demodulator's settings.
  DemodVector emptyDemodVector(int demod) const;
  void runDemod(int demod, std::uint64_t until, bool wanted, const Emit& emit);
  template <class Record, class Make>
  void runPeriodic(const std::string& path, PeriodicState& st, std::uint64_t period, std::uint64_t until, bool active,
                   ValueType type, Make make, const Emit& emit);
  void runScope(std::uint64_t until, bool wanted, const Emit& emit);
  // Applies the pending faults of a path to the next timestamp; true: NaN.
  bool applyFault(const std::string& path, std::uint64_t& ts, std::uint64_t period);

  DeviceSpec spec_;
  NodeTree& tree_;
  std::unique_ptr<ImpedanceAnalyser> analyser_;
  InstrumentTuning tuning_;
  std::uint64_t now_ = 0;
  std::uint64_t from_ = 0;  // device time before the running advance
  std::vector<DemodState> demods_;
  std::vector<std::optional<InputNoise>> demodNoise_;
  double linkCredit_ = 0;        // demodulator samples the link can still carry
  bool linkLimited_ = false;
  std::uint64_t advances_ = 0;
  std::uint64_t lostUntil_ = 0;  // streams lose their samples up to here (0: none)
  std::map<std::string, PeriodicState> periodic_;
  mutable std::unordered_map<std::string, const Node*> settings_;
  mutable std::vector<std::optional<DemodNodes>> demodNodes_;
  mutable std::vector<const Node*> oscillatorFrequencies_;
  std::optional<DeviceStreams> deviceStreams_;
  std::map<std::string, StreamFault> faults_;
  std::map<std::string, bool> stoppedStreams_;
  ScopeState scope_;
  std::uint64_t awgStepAt_ = 0;
  bool awgStepAnnounced_ = false;
  std::uint64_t awgProgramStart_ = 0;
  std::uint64_t awgProgramSteps_ = 0;
  std::vector<std::uint64_t> awgDroppedSteps_;
  std::uint32_t awgTriggerWord(std::uint64_t ts, std::uint64_t samplePeriod) const;
};

}  // namespace qorvex::simserver
