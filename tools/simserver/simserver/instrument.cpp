#include "simserver/instrument.hpp"

#include "simserver/pid_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "simserver/byte_codec.hpp"
#include "simserver/node_encoding.hpp"
#include "simserver/scope_frames.hpp"

namespace qorvex::simserver {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Periods of the slow streams, in seconds.
constexpr double kAuxPeriod = 1e-3;
constexpr double kDioPeriod = 1e-3;
constexpr double kImpedancePeriod = 1e-2;
constexpr std::uint32_t kAwgSweepTrigger = 1u << 10;
constexpr double kAwgProgramStep = 0.5;  // seconds between the program's steps
// Seconds of the link's rate that may go out at once after a quiet time.
constexpr double kLinkBurst = 0.01;
// Messages per second of a stream below a full message per 10 ms.
constexpr std::uint64_t kMessageEvery = 100;

}  // namespace

Instrument::Instrument(DeviceSpec spec, NodeTree& tree, InstrumentTuning tuning, NoiseOptions noise)
    : spec_(std::move(spec)), tree_(tree), tuning_(tuning), demods_(static_cast<std::size_t>(spec_.demodulators)),
      demodNoise_(static_cast<std::size_t>(spec_.demodulators)), linkCredit_(spec_.maxAggregateRate * kLinkBurst) {
  if (spec_.impedanceAnalyser) analyser_ = std::make_unique<ImpedanceAnalyser>(tree_, "/" + spec_.id + "/");
  if (noise.seed) {
    // Streams differ per device and demodulator, from the device's serial digits.
    std::uint64_t serial = 0;
    for (char c : spec_.id) serial = serial * 131 + static_cast<unsigned char>(c);
    for (std::size_t d = 0; d < demodNoise_.size(); ++d) demodNoise_[d].emplace(*noise.seed, serial * 64 + d);
  }
}

std::complex<double> Instrument::signalPath(int demod, std::uint64_t ticks) const {
  const auto& noise = demodNoise_[static_cast<std::size_t>(demod)];
  return noise ? noise->path(static_cast<double>(ticks) / static_cast<double>(spec_.clockbase)) : std::complex<double>(1, 0);
}

void Instrument::loseUntil(std::uint64_t ticks) {
  if (ticks <= now_) return;
  // A value applied since the last advance has no sample after it yet: its
  // trigger goes to the first sample after the gap. Lost with the gap, it
  // would leave a sweep that the generator paces waiting for it forever.
  if (awgStepAnnounced_ && awgStepAt_ == now_) awgStepAt_ = ticks;
  lostUntil_ = ticks;
  from_ = now_ = ticks;
}

const Node* Instrument::setting(const std::string& sub) const {
  if (auto it = settings_.find(sub); it != settings_.end()) return it->second;
  const Node* n = tree_.find(path(sub));
  if (n) settings_.emplace(sub, n);
  return n;
}

const Instrument::DemodNodes& Instrument::demodNodes(int demod) const {
  const auto index = static_cast<std::size_t>(demod);
  if (demodNodes_.size() <= index) demodNodes_.resize(index + 1);
  std::optional<DemodNodes>& nodes = demodNodes_[index];
  if (!nodes) {
    const std::string p = "demods/" + std::to_string(demod) + "/";
    nodes = DemodNodes{path(p + "sample"),    setting(p + "enable"),   setting(p + "rate"),
                       setting(p + "order"),  setting(p + "timeconstant"), setting(p + "oscselect"),
                       setting(p + "harmonic"), setting(p + "phaseshift"), setting(p + "adcselect")};
  }
  return *nodes;
}

Instrument::DeviceStreams& Instrument::deviceStreams() {
  if (deviceStreams_) return *deviceStreams_;
  DeviceStreams& streams = deviceStreams_.emplace();
  auto stream = [&](const std::string& sub) {
    PeriodicStream s;
    s.path = path(sub);
    s.state = &periodic_[s.path];
    return s;
  };
  streams.auxIn = stream("auxins/0/sample");
  streams.dio = stream("dios/0/input");
  for (int c = 0; spec_.counters && c < 2; ++c) {
    const std::string base = "cnts/" + std::to_string(c) + "/";
    PeriodicStream counter = stream(base + "sample");
    counter.enable = setting(base + "enable");
    counter.rate = setting(base + "period");
    streams.counters.push_back(std::move(counter));
  }
  streams.impedanceEnable = setting("imps/0/enable");
  if (spec_.impedance) {
    streams.impedance = stream("imps/0/sample");
    streams.impedance.enable = streams.impedanceEnable;
    streams.impedance.rate = setting("imps/0/demod/rate");
  }
  for (int n = 0; n < kPidCount; ++n) {
    const std::string base = "pids/" + std::to_string(n) + "/";
    if (!tree_.find(path(base + "stream/error"))) break;
    PeriodicStream pid = stream(base + "stream/error");
    pid.rate = setting(base + "stream/rate");
    streams.pids.push_back(std::move(pid));
  }
  streams.scopePath = path("scopes/0/wave");
  streams.scopeEnable = setting("scopes/0/enable");
  return streams;
}

double Instrument::oscillatorFrequency(std::int64_t osc) const {
  if (osc < 0) return number("oscs/" + std::to_string(osc) + "/freq");
  const auto index = static_cast<std::size_t>(osc);
  if (oscillatorFrequencies_.size() <= index) {
    for (std::size_t o = oscillatorFrequencies_.size(); o <= index; ++o)
      oscillatorFrequencies_.push_back(setting("oscs/" + std::to_string(o) + "/freq"));
  }
  return number(oscillatorFrequencies_[index]);
}

double Instrument::number(const std::string& sub) const {
  const Node* n = setting(sub);
  return n ? n->value.number : 0.0;
}

std::int64_t Instrument::integer(const std::string& sub) const {
  const Node* n = setting(sub);
  return n ? n->value.integer : 0;
}

std::complex<double> Instrument::resonator(double frequency, double resonance, double quality) {
  if (frequency <= 0 || !(resonance > 0)) return {0, 0};
  return 1.0 / std::complex<double>(1.0, quality * (frequency / resonance - resonance / frequency));
}

double Instrument::centerFrequency(int demod) const {
  if (spec_.synthesizers <= 0) return 0.0;
  // Input n mixes with synthesizer n.
  const auto input = std::clamp<std::int64_t>(integer(demodNodes(demod).adcselect), 0, spec_.synthesizers - 1);
  const std::string n = std::to_string(input);
  return integer("sigins/" + n + "/rfpath") == 1 ? number("synthesizers/" + n + "/centerfreq") : 0.0;
}

double Instrument::demodFrequency(int demod) const {
  const DemodNodes& nodes = demodNodes(demod);
  return centerFrequency(demod) + oscillatorFrequency(integer(nodes.oscselect)) * static_cast<double>(integer(nodes.harmonic));
}

std::complex<double> Instrument::settledDemodValue(int demod) const {
  if (analyser_ && analyser_->active() && (demod == analyser_->voltageDemod() || demod == analyser_->currentDemod()))
    return analyser_->demodValue(demod == analyser_->voltageDemod(), demodFrequency(demod));
  double amplitude = integer("sigouts/0/on") ? number("sigouts/0/amplitude") : 0.0;
  double shift = number(demodNodes(demod).phaseshift) * std::numbers::pi / 180.0;
  return amplitude / std::numbers::sqrt2 * response(demodFrequency(demod)) * std::polar(1.0, -shift);
}

std::uint64_t Instrument::demodPeriod(int demod) const {
  double rate = number(demodNodes(demod).rate);
  if (spec_.demodVectors) {
    // Whole sample periods of the maximum rate: the vector's dt counts them.
    const double divisions = rate > 0 ? std::max(1.0, std::round(spec_.maxDemodRate / rate)) : spec_.maxDemodRate;
    return static_cast<std::uint64_t>(divisions) * spec_.ticksPerMaxRateSample();
  }
  if (!(rate > 0)) return spec_.clockbase;
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(spec_.clockbase) / rate)));
}

DemodVector Instrument::emptyDemodVector(int demod) const {
  const DemodNodes& nodes = demodNodes(demod);
  DemodVector v;
  v.dt = static_cast<std::uint32_t>(demodPeriod(demod) / spec_.ticksPerMaxRateSample());
  v.centerFrequency = centerFrequency(demod);
  v.oscillatorSource = static_cast<std::uint16_t>(integer(nodes.oscselect));
  v.signalSource = static_cast<std::uint16_t>(integer(nodes.adcselect));
  return v;
}

std::vector<std::vector<std::uint8_t>> Instrument::demodVectorValue(int demod) const {
  DemodVector v = emptyDemodVector(demod);
  DemodSample s = demodSample(demod);
  v.timestamp = s.timestamp;
  v.xy = {std::llround(s.x / v.scaling), std::llround(s.y / v.scaling)};
  return encodeDemodVectorFrames(demodNodes(demod).samplePath, v, tuning_.vectorFrameBytes);
}

DemodSample Instrument::demodSample(int demod) const {
  const DemodNodes& nodes = demodNodes(demod);
  DemodSample s;
  const DemodState& st = demods_.at(static_cast<std::size_t>(demod));
  std::complex<double> z = st.running ? st.stages[static_cast<std::size_t>(std::clamp<std::int64_t>(integer(nodes.order), 1, 8) - 1)]
                                      : settledDemodValue(demod) * signalPath(demod, now_);
  s.timestamp = now_;
  s.x = z.real(), s.y = z.imag();
  // The frequency it demodulates at (its harmonic of its oscillator); the
  // phase is its oscillator's.
  s.frequency = demodFrequency(demod);
  s.phase = std::fmod(2 * std::numbers::pi * oscillatorFrequency(integer(nodes.oscselect)) *
                          (static_cast<double>(now_) / static_cast<double>(spec_.clockbase)),
                      2 * std::numbers::pi);
  s.dio = static_cast<std::uint32_t>(integer("dios/0/output"));
  s.auxIn0 = number("auxouts/0/offset");
  s.auxIn1 = number("auxouts/1/offset");
  return s;
}

AuxInSample Instrument::auxInSample(int) const { return {now_, number("auxouts/0/offset"), number("auxouts/1/offset")}; }

DioSample Instrument::dioSample() const { return {now_, static_cast<std::uint32_t>(integer("dios/0/output"))}; }

DoubleSample Instrument::pidErrorSample(int pid, std::uint64_t ticks) const {
  const std::string base = "pids/" + std::to_string(pid) + "/";
  const PidErrorBowl bowl = pidErrorBowl(number(base + "p"), number(base + "i"), number(base + "d"),
                                         number(base + "dlimittimeconstant"));
  // Alternates around the mean, sample by sample of the stream's grid.
  const double rate = number(base + "stream/rate");
  const bool even = (ticks / pidStreamPeriod(rate)) % 2 == 0;
  return {ticks, even ? bowl.mean + bowl.spread : bowl.mean - bowl.spread};
}

std::uint64_t Instrument::pidStreamPeriod(double rate) const {
  const double ticks = static_cast<double>(spec_.clockbase) / (rate > 0 ? rate : 1.0);
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(ticks)));
}

void Instrument::stopStream(const std::string& p, bool stopped) { stoppedStreams_[NodeTree::normalize(p)] = stopped; }

CounterSample Instrument::counterSample(int counter) const {
  double period = number("cnts/" + std::to_string(counter) + "/period");
  auto ticks = static_cast<double>(now_) / static_cast<double>(spec_.clockbase);
  return {now_, static_cast<std::int32_t>(period > 0 ? std::floor(ticks / period) : 0), 0};
}

ImpedanceSample Instrument::impedanceSample(int) const {
  // A series RL load: 50 ohm and 1 mH, measured at the unit's oscillator.
  double f = oscillatorFrequency(integer("imps/0/demod/oscselect"));
  ImpedanceSample s;
  s.timestamp = now_;
  const std::complex<double> z = analyser_ ? analyser_->reportedImpedance(f) : std::complex<double>(50.0, 2 * std::numbers::pi * f * 1e-3);
  s.realZ = z.real();
  s.imagZ = z.imag();
  s.frequency = f;
  s.drive = number("sigouts/0/amplitude");
  return s;
}

void Instrument::skipSamples(const std::string& p, std::uint32_t samples) { faults_[NodeTree::normalize(p)].skip += samples; }
void Instrument::stepBack(const std::string& p, std::uint64_t ticks) { faults_[NodeTree::normalize(p)].back += ticks; }
void Instrument::nanSamples(const std::string& p, std::uint32_t samples) { faults_[NodeTree::normalize(p)].nan += samples; }

std::uint32_t Instrument::awgTriggerWord(std::uint64_t ts, std::uint64_t samplePeriod) const {
  // The first sample after the value was applied: samples up to that time
  // are out already, and the next one may lie exactly a period later.
  if (awgStepAnnounced_ && ts > awgStepAt_ && ts <= awgStepAt_ + samplePeriod) return kAwgSweepTrigger;
  if (awgProgramSteps_ == 0 || ts <= awgProgramStart_) return 0;
  const auto interval = static_cast<std::uint64_t>(kAwgProgramStep * static_cast<double>(spec_.clockbase));
  const std::uint64_t t = ts - awgProgramStart_;
  if (t < interval) return 0;
  const std::uint64_t step = t / interval - 1;
  if (step >= awgProgramSteps_ || t % interval >= 3 * samplePeriod) return 0;
  if (std::find(awgDroppedSteps_.begin(), awgDroppedSteps_.end(), step) != awgDroppedSteps_.end()) return 0;
  return static_cast<std::uint32_t>(0xF << 10) | static_cast<std::uint32_t>(step << 18);
}

bool Instrument::applyFault(const std::string& p, std::uint64_t& ts, std::uint64_t period) {
  auto it = faults_.find(p);
  if (it == faults_.end()) return false;
  StreamFault& f = it->second;
  if (f.skip) ts += static_cast<std::uint64_t>(f.skip) * period, f.skip = 0;
  if (f.back) ts = ts > f.back ? ts - f.back : 0, f.back = 0;
  bool nan = f.nan > 0;
  if (nan) --f.nan;
  if (!f.skip && !f.back && !f.nan) faults_.erase(it);
  return nan;
}

void Instrument::advanceTo(std::uint64_t ticks, const Wanted& wanted, const Emit& emit, bool linkLimited) {
  if (ticks < now_) return;
  linkLimited_ = linkLimited;
  // The link's credit for this advance, with a little room for bursts.
  const double seconds = static_cast<double>(ticks - now_) / static_cast<double>(spec_.clockbase);
  linkCredit_ = std::min(linkCredit_ + spec_.maxAggregateRate * seconds, spec_.maxAggregateRate * (seconds + kLinkBurst));
  // Streams that start now begin at the first grid point after the old time.
  from_ = now_;
  now_ = ticks;
  // Demodulators take turns at the head of the link's queue.
  const int first = spec_.demodulators ? static_cast<int>(advances_++ % static_cast<std::uint64_t>(spec_.demodulators)) : 0;
  for (int i = 0; i < spec_.demodulators; ++i) {
    const int d = (first + i) % spec_.demodulators;
    const DemodNodes& nodes = demodNodes(d);
    // An enabled impedance unit runs its voltage and current demodulators.
    const auto unitDemod = [&] {
      return analyser_ && integer(deviceStreams().impedanceEnable) != 0 &&
             (d == analyser_->voltageDemod() || d == analyser_->currentDemod());
    };
    runDemod(d, ticks, (integer(nodes.enable) != 0 || unitDemod()) && wanted(nodes.samplePath), emit);
  }
  auto period = [&](double seconds) { return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds * static_cast<double>(spec_.clockbase))); };
  DeviceStreams& streams = deviceStreams();
  {
    const PeriodicStream& aux = streams.auxIn;
    runPeriodic<AuxInSample>(aux.path, *aux.state, period(kAuxPeriod), ticks, wanted(aux.path), ValueType::auxInSample,
                             [&](std::uint64_t ts) { AuxInSample s = auxInSample(0); s.timestamp = ts; return s; }, emit);
  }
  {
    const PeriodicStream& dio = streams.dio;
    runPeriodic<DioSample>(dio.path, *dio.state, period(kDioPeriod), ticks, wanted(dio.path), ValueType::dioSample,
                           [&](std::uint64_t ts) { DioSample s = dioSample(); s.timestamp = ts; return s; }, emit);
  }
  for (const PeriodicStream& counter : streams.counters) {
    std::uint64_t counterPeriod = period(number(counter.rate));
    // The counter counts its periods since device start.
    runPeriodic<CounterSample>(counter.path, *counter.state, counterPeriod, ticks, wanted(counter.path) && integer(counter.enable),
                               ValueType::counterSample,
                               [&](std::uint64_t ts) {
                                 return CounterSample{ts, static_cast<std::int32_t>(ts / counterPeriod), awgTriggerWord(ts, counterPeriod)};
                               },
                               emit);
  }
  if (spec_.impedance) {
    const PeriodicStream& imp = streams.impedance;
    // The unit streams at its demodulators' rate, as a sweep counting its
    // samples by that rate expects.
    const double rate = number(imp.rate);
    const std::uint64_t impedancePeriod =
        rate > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(spec_.clockbase) / rate)))
                 : period(kImpedancePeriod);
    runPeriodic<ImpedanceSample>(imp.path, *imp.state, impedancePeriod, ticks, wanted(imp.path) && integer(imp.enable),
                                 ValueType::impedanceSample,
                                 [&](std::uint64_t ts) {
                                   ImpedanceSample s = impedanceSample(0);
                                   s.timestamp = ts;
                                   s.trigger = awgTriggerWord(ts, impedancePeriod);
                                   return s;
                                 },
                                 emit);
  }
  for (std::size_t n = 0; n < streams.pids.size(); ++n) {
    const PeriodicStream& pid = streams.pids[n];
    const double rate = number(pid.rate);
    runPeriodic<DoubleSample>(pid.path, *pid.state, pidStreamPeriod(rate), ticks,
                              wanted(pid.path) && rate > 0 && !stoppedStreams_[pid.path], ValueType::doubleWithTimestamp,
                              [&](std::uint64_t ts) { return pidErrorSample(static_cast<int>(n), ts); }, emit);
  }
  runScope(ticks, wanted(streams.scopePath) && integer(streams.scopeEnable), emit);
  lostUntil_ = 0;
}

void Instrument::runDemod(int demod, std::uint64_t until, bool active, const Emit& emit) {
  DemodState& st = demods_[static_cast<std::size_t>(demod)];
  if (!active) {
    // Nobody receives it: it starts settled and on its grid when it is wanted again.
    st.running = false;
    return;
  }
  const std::uint64_t period = demodPeriod(demod);
  // Running in real time, a stream too slow to fill a message in 10 ms
  // leaves in messages of 10 ms, as a device packs its link: it would
  // otherwise cost a message per path and slice, at 1000 paths more than a
  // client reads. Faster streams go out in full messages every slice.
  const std::uint64_t messageTicks = spec_.clockbase / kMessageEvery;
  if (linkLimited_ && st.running && !lostUntil_ && period * tuning_.maxSamplesPerMessage > messageTicks &&
      st.nextTs <= until && until - st.nextTs < messageTicks)
    return;
  const std::complex<double> settled = settledDemodValue(demod);
  if (!st.running) {
    st.running = true;
    st.stages.fill(settled * signalPath(demod, from_));
    st.nextTs = (from_ / period + 1) * period;
  }
  const DemodNodes& nodes = demodNodes(demod);
  const std::string& samplePath = nodes.samplePath;
  const auto order = static_cast<std::size_t>(std::clamp<std::int64_t>(integer(nodes.order), 1, 8));
  const double tc = number(nodes.timeconstant);
  const double alpha = tc > 0 ? 1.0 - std::exp(-(static_cast<double>(period) / static_cast<double>(spec_.clockbase)) / tc) : 1.0;
  const double clock = static_cast<double>(spec_.clockbase);
  // Samples the device measured while its link was full or production lagged:
  // lost, the filter moves on without them.
  auto skipTo = [&](std::uint64_t ts) {
    if (st.nextTs > ts) return;
    const std::uint64_t n = (ts - st.nextTs) / period + 1;
    st.nextTs += n * period;
    const double decay = 1.0 - std::pow(1.0 - alpha, static_cast<double>(n));
    const std::complex<double> input = settled * signalPath(demod, st.nextTs);
    st.stages[0] += decay * (input - st.stages[0]);
    for (std::size_t k = 1; k < order; ++k) st.stages[k] += decay * (st.stages[k - 1] - st.stages[k]);
  };
  if (lostUntil_) skipTo(lostUntil_);
  if (st.nextTs > until) return;
  // The link carries so many samples per second for all demodulators together.
  const std::uint64_t due = (until - st.nextTs) / period + 1;
  const auto allowed = linkLimited_ ? static_cast<std::uint64_t>(std::min(static_cast<double>(due), std::max(linkCredit_, 0.0))) : due;
  if (linkLimited_) linkCredit_ -= static_cast<double>(allowed);
  const std::uint64_t last = st.nextTs + (allowed ? allowed - 1 : 0) * period;

  const DemodSample base = demodSample(demod);
  const bool noisy = demodNoise_[static_cast<std::size_t>(demod)].has_value();
  const double rate = clock / static_cast<double>(period);
  // The phase advances by a fixed step per sample; it is taken exactly at the
  // start of every message, so rounding does not build up.
  const double twoPi = 2 * std::numbers::pi;
  const double oscillator = oscillatorFrequency(integer(demodNodes(demod).oscselect));
  const double phaseStep = std::fmod(twoPi * oscillator * (static_cast<double>(period) / clock), twoPi);
  // The signal path drifts slowly: evaluated at most every millisecond and
  // interpolated in between.
  const auto blockSamples = static_cast<std::uint64_t>(
      noisy ? std::clamp<double>(std::floor(1e-3 * rate), 1.0, tuning_.maxSamplesPerMessage) : tuning_.maxSamplesPerMessage);
  // Whether every stage holds the input (within a relative tolerance).
  auto settledAt = [&](std::complex<double> input, double tolerance = 0) {
    const double bound = tolerance * std::abs(input);
    for (std::size_t k = 0; k < order; ++k) {
      if (tolerance == 0 ? st.stages[k] != input : std::abs(st.stages[k] - input) > bound) return false;
    }
    return true;
  };
  const bool triggers = awgStepAnnounced_ || awgProgramSteps_ != 0;
  std::vector<std::complex<double>> z;
  std::vector<std::uint64_t> stamps;
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> record;
  {
    ByteWriter w(record);
    base.encode(w);
  }
  const std::size_t stride = record.size();
  // Vector devices: one vector per advance (at most maxSamplesPerMessage samples).
  DemodVector vector;
  auto flushVector = [&] {
    if (vector.xy.empty()) return;
    for (auto& frame : encodeDemodVectorFrames(samplePath, vector, tuning_.vectorFrameBytes)) emit(samplePath, std::move(frame));
    vector.xy.clear();
  };
  while (allowed && st.nextTs <= last) {
    // A message's samples: consecutive after a fault at its start (a gap or a
    // step back lies inside the message, as the faults are set between advances).
    std::uint64_t ts = st.nextTs;
    bool nan = false, slow = false;
    if (faults_.count(samplePath)) {
      nan = applyFault(samplePath, ts, period);
      slow = faults_.count(samplePath) > 0;  // more NaN samples: one at a time
    }
    std::uint64_t n = ts <= last && !slow ? std::min<std::uint64_t>((last - ts) / period + 1, tuning_.maxSamplesPerMessage) : 1;
    z.resize(n);
    stamps.resize(n);
    for (std::uint64_t done = 0; done < n;) {
      const std::uint64_t m = std::min(n - done, blockSamples);
      const std::uint64_t t0 = ts + done * period;
      std::complex<double> input = settled, inputStep = 0;
      if (noisy) {
        input = settled * signalPath(demod, t0);
        inputStep = (settled * signalPath(demod, t0 + m * period) - input) / static_cast<double>(m);
      }
      if (!noisy && settledAt(settled)) {
        // A settled filter on a steady input: every sample is the input.
        std::fill(z.begin() + static_cast<std::ptrdiff_t>(done), z.begin() + static_cast<std::ptrdiff_t>(done + m), settled);
        for (std::uint64_t i = 0; i < m; ++i) stamps[done + i] = t0 + i * period;
        done += m;
        continue;
      }
      for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint64_t t = t0 + i * period;
        std::complex<double> in = input;
        if (noisy) in += demodNoise_[static_cast<std::size_t>(demod)]->noise(t, rate), input += inputStep;
        st.stages[0] += alpha * (in - st.stages[0]);
        for (std::size_t k = 1; k < order; ++k) st.stages[k] += alpha * (st.stages[k - 1] - st.stages[k]);
        z[done + i] = st.stages[order - 1];
        stamps[done + i] = t;
      }
      done += m;
      // Within rounding of the input the filter has settled: from here on it is.
      if (!noisy && settledAt(settled, 1e-15)) st.stages.fill(settled);
    }
    st.nextTs = ts + n * period;
    if (spec_.demodVectors) {
      for (std::uint64_t i = 0; i < n; ++i) {
        // A vector's samples lie dt apart: after a gap or a step back a new vector starts.
        if (!vector.xy.empty() && stamps[i] != vector.timestamp + vector.samples() * period) flushVector();
        if (vector.xy.empty()) {
          vector = emptyDemodVector(demod);
          vector.timestamp = stamps[i];
          vector.xy.reserve(2 * tuning_.maxSamplesPerMessage);
        }
        vector.xy.push_back(std::llround(z[i].real() / vector.scaling));
        vector.xy.push_back(std::llround(z[i].imag() / vector.scaling));
        if (vector.samples() >= tuning_.maxSamplesPerMessage) flushVector();
      }
      continue;
    }
    // Sample records: the layout is written once, then only the fields that
    // change are stored per sample.
    beginNodeData(body, ValueType::demodSample, static_cast<std::uint32_t>(n), samplePath);
    body.reserve(body.size() + n * stride);
    double phase = std::fmod(twoPi * oscillator * (static_cast<double>(ts) / clock), twoPi);
    for (std::uint64_t i = 0; i < n; ++i) {
      body.insert(body.end(), record.begin(), record.end());
      std::uint8_t* out = body.data() + body.size() - stride;
      storeLittle(out + DemodSample::timestampAt, stamps[i]);
      storeLittle(out + DemodSample::xAt, nan && i == 0 ? kNaN : z[i].real());
      storeLittle(out + DemodSample::yAt, z[i].imag());
      storeLittle(out + DemodSample::phaseAt, phase);
      if (triggers) storeLittle(out + DemodSample::triggerAt, awgTriggerWord(stamps[i], period));
      phase += phaseStep;
      if (phase >= twoPi) phase -= twoPi;
      else if (phase <= -twoPi) phase += twoPi;
    }
    emit(samplePath, std::move(body));
    body = {};
  }
  flushVector();
  // What the link had no room for is lost.
  if (allowed < due) skipTo(until);
}

template <class Record, class Make>
void Instrument::runPeriodic(const std::string& p, PeriodicState& st, std::uint64_t period, std::uint64_t until, bool active,
                             ValueType type, Make make, const Emit& emit) {
  if (!active) {
    st.running = false;
    return;
  }
  if (!st.running) {
    st.running = true;
    st.nextTs = (from_ / period + 1) * period;
  }
  if (st.nextTs <= lostUntil_) st.nextTs += ((lostUntil_ - st.nextTs) / period + 1) * period;
  std::vector<std::uint8_t> body;
  std::uint32_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    for (int i = 0; i < 4; ++i) body[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
    emit(p, std::move(body));
    body.clear();
    count = 0;
  };
  while (st.nextTs <= until) {
    std::uint64_t ts = st.nextTs;
    bool nan = applyFault(p, ts, period);
    if (count == 0) beginNodeData(body, type, 0, p);
    Record r = make(ts);
    if constexpr (std::is_same_v<Record, AuxInSample>) {
      if (nan) r.ch0 = kNaN;
    } else if constexpr (std::is_same_v<Record, ImpedanceSample>) {
      if (nan) r.realZ = kNaN;
    } else if constexpr (std::is_same_v<Record, DoubleSample>) {
      if (nan) r.value = kNaN;
    }
    ByteWriter w(body);
    r.encode(w);
    ++count;
    st.nextTs = ts + period;
    if (count >= tuning_.maxSamplesPerMessage) flush();
  }
  flush();
}

void Instrument::runScope(std::uint64_t until, bool active, const Emit& emit) {
  if (!active) {
    scope_.running = false;
    return;
  }
  const std::string wavePath = path("scopes/0/wave");
  auto rate = static_cast<unsigned>(std::clamp<std::int64_t>(integer("scopes/0/time"), 0, 16));
  std::uint64_t dt = std::uint64_t{1} << rate;
  auto length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(integer("scopes/0/length"), 16, 1 << 20));
  auto channelBits = static_cast<unsigned>(std::clamp<std::int64_t>(integer("scopes/0/channel"), 1, 3));
  unsigned channels = channelBits == 3 ? 2 : 1;
  std::uint64_t holdoff = static_cast<std::uint64_t>(number("scopes/0/trigholdoff") * static_cast<double>(spec_.clockbase));
  std::uint64_t shotSpan = static_cast<std::uint64_t>(length) * dt;
  if (!scope_.running) {
    scope_.running = true;
    // Far enough from device start that the first shot has all its samples.
    scope_.nextShot = from_ + 2 * shotSpan + 4096 * dt;
  }
  if (scope_.nextShot <= lostUntil_) scope_.nextShot = lostUntil_ + std::max(shotSpan, holdoff);
  const ScopeEncodingInfo* encoding = findScopeEncoding(tuning_.scopeEncoding);
  if (!encoding) encoding = findScopeEncoding(2);
  for (int shots = 0; scope_.nextShot <= until && shots < 16; ++shots) {
    ScopeLayout layout = planScopeShot(length, channels, *encoding, tuning_.scopeSingleFrame, tuning_.scopeImpliedEncoding);
    ScopeShot shot;
    shot.sequence = ++scope_.sequence & 0xFFFFFF;
    shot.rate = rate;
    shot.control = (channelBits & 3u) | (1u << 8);  // channel 2 input: signal input 2
    shot.length = length;
    shot.lastTs = scope_.nextShot;
    std::uint64_t firstTs = shot.lastTs - (layout.perChannel - 1) * dt;
    if (layout.frames == 1) {
      // A single-frame shot ends at its trigger: the whole window lies before it.
      shot.preTrigger = length;
      shot.triggerTs = shot.lastTs;
    } else {
      shot.triggerTs = firstTs + (layout.perChannel - length) * dt;
    }
    shot.gain0 = shot.gain1 = static_cast<float>(number("sigins/0/range"));
    double f = number("oscs/0/freq");
    double fullScale = encoding->bits == 12 ? 1023.0 : encoding->bits == 16 ? 16383.0 : 4194303.0;
    shot.samples.reserve(static_cast<std::size_t>(layout.samplesPerFrame) * layout.frames);
    for (std::uint64_t i = 0; i < layout.perChannel; ++i) {
      double t = static_cast<double>(firstTs + i * dt) / static_cast<double>(spec_.clockbase);
      for (unsigned c = 0; c < 2; ++c) {
        if (!(channelBits & (1u << c))) continue;
        shot.samples.push_back(static_cast<std::int32_t>(std::lround(fullScale * std::sin(2 * std::numbers::pi * f * t + c * std::numbers::pi / 2))));
      }
    }
    for (auto& body : encodeScopeMessages(wavePath, shot, layout, *encoding, static_cast<double>(spec_.clockbase),
                                          tuning_.scopeFramesPerMessage, tuning_.scopeImpliedEncoding))
      emit(wavePath, std::move(body));
    std::uint64_t lastTs = shot.lastTs;
    scope_.nextShot = lastTs + std::max(shotSpan, holdoff);
  }
}

}  // namespace qorvex::simserver
