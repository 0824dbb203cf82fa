#include "modules/precomp-advisor/precomp_advisor.hpp"

#include "logging/logger.hpp"
#include "modules/precomp-advisor/precomp_coefficients.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/node_path.hpp"
#include "utils/text/ascii_case.hpp"

#include <cmath>
#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;
constexpr double doubleMax = std::numeric_limits<double>::max();
constexpr std::int64_t intMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t intMax = std::numeric_limits<std::int64_t>::max();
constexpr const char* kSampleClockPath = "/$device$/system/clocks/sampleclock/freq";
// The device types whose outputs have the precompensation stages modelled here.
constexpr const char* kSuitableFamily = "Corvan";
constexpr const char* kSuitableTypes = "Corvan4, Corvan8";

std::unique_ptr<ModuleValueRefBase<std::vector<double>>> voidVectorRef() {
  return std::make_unique<ModuleValueRefVoid<std::vector<double>>>();
}

}  // namespace

PrecompAdvisor::PrecompAdvisor(threading::ExceptionCarrier& carrier, ClientSession& session,
                               const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("precompensationAdvisor", carrier, session, saveDirectory, std::move(saveSubFolder)),
      latencyTable_{{"base", 72}, {"exponential", 88}, {"highpass", 96}, {"bounce", 32}, {"FIR", 136}},
      pathSubstitutions_("device", "") {
  makeParams();
  onSourceChanged();
}

void PrecompAdvisor::makeParams() {
  auto f = paramFactory();
  const auto unlimited = unlimitedDoubleRange();
  const auto positive = makeDoubleRange(0, doubleMax);
  const auto flag = makeValueRange(0, 1);
  auto bind = [this](void (PrecompAdvisor::*handler)()) { return [this, handler] { (this->*handler)(); }; };

  PathSubstitutions stage("expindex", "");
  for (std::size_t n = 0; n < exponentials_.size(); ++n) {
    stage.set("expindex", std::to_string(n));
    auto& e = exponentials_[n];
    e.enable = f.makeIntParam(stage.apply("exponentials/$expindex$/enable"), flag, 0, makeVoidInt64ValueRef(),
                              bind(&PrecompAdvisor::onStageEnableChanged), rw);
    e.timeConstant = f.makeDoubleParam(stage.apply("exponentials/$expindex$/timeconstant"), unlimited, 1e-6,
                                       newVoidDoubleRef(), bind(&PrecompAdvisor::onExponentialChanged), rw);
    e.amplitude = f.makeDoubleParam(stage.apply("exponentials/$expindex$/amplitude"), unlimited, 0,
                                    newVoidDoubleRef(), bind(&PrecompAdvisor::onExponentialChanged), rw);
  }
  highpassEnable_ = f.makeIntParam("highpass/0/enable", flag, 0, makeVoidInt64ValueRef(),
                                   bind(&PrecompAdvisor::onStageEnableChanged), rw);
  highpassTimeConstant_ = f.makeDoubleParam("highpass/0/timeconstant", unlimited, 1e-6, newVoidDoubleRef(),
                                            bind(&PrecompAdvisor::onHighpassChanged), rw);
  bounceEnable_ = f.makeIntParam("bounces/0/enable", flag, 0, makeVoidInt64ValueRef(),
                                 bind(&PrecompAdvisor::onStageEnableChanged), rw);
  bounceDelay_ = f.makeDoubleParam("bounces/0/delay", positive, 5e-9, newVoidDoubleRef(),
                                   bind(&PrecompAdvisor::onBounceChanged), rw);
  bounceAmplitude_ = f.makeDoubleParam("bounces/0/amplitude", makeDoubleRange(-1, 1), 0, newVoidDoubleRef(),
                                       bind(&PrecompAdvisor::onBounceChanged), rw);
  firEnable_ = f.makeIntParam("fir/enable", flag, 0, makeVoidInt64ValueRef(),
                              bind(&PrecompAdvisor::onStageEnableChanged), rw);
  std::vector<double> unitImpulse(precomp::kFirCoefficientCount, 0.0);
  unitImpulse[0] = 1.0;
  firCoefficients_ = f.makeVectorParam("fir/coefficients", std::move(unitImpulse), voidVectorRef(),
                                       bind(&PrecompAdvisor::onFirCoefficientsChanged), rw);
  const auto onSource = bind(&PrecompAdvisor::onSourceChanged);
  inputVector_ = f.makeVectorParam("wave/input/inputvector", {}, voidVectorRef(), onSource, rw);
  inputSamplingFreq_ = f.makeDoubleParam("wave/input/samplingfreq", positive, 2.4e9, newVoidDoubleRef(), onSource, rw);
  inputDelay_ = f.makeDoubleParam("wave/input/delay", unlimited, 0, newVoidDoubleRef(), onSource, rw);
  inputGain_ = f.makeDoubleParam("wave/input/gain", unlimited, 1, newVoidDoubleRef(), onSource, rw);
  inputOffset_ = f.makeDoubleParam("wave/input/offset", unlimited, 0, newVoidDoubleRef(), onSource, rw);
  statusString_ = f.makeStringParam("wave/input/statusstring", "", makeVoidStringValueRef(), nullptr, ro);
  waveLength_ = f.makeIntParam("wave/input/length", makeValueRange(intMin, intMax), 1500, makeVoidInt64ValueRef(),
                               onSource, rw);
  source_ = f.makeIntParam("wave/input/source", makeValueRange(intMin, intMax), 0, makeVoidInt64ValueRef(),
                           onSource, rw);
  awgIndex_ = f.makeIntParam("wave/input/awgindex", makeValueRange(0, 8), 0, makeVoidInt64ValueRef(),
                             bind(&PrecompAdvisor::onAwgIndexChanged), rw);
  waveIndex_ = f.makeIntParam("wave/input/waveindex", makeValueRange(0, 16000), 0, makeVoidInt64ValueRef(),
                              bind(&PrecompAdvisor::onWaveIndexChanged), rw);
  initialWave_ = f.makeAdvisorWaveParam("wave/output/initialwave", ro);
  forwardWave_ = f.makeAdvisorWaveParam("wave/output/forwardwave", ro);
  backwardWave_ = f.makeAdvisorWaveParam("wave/output/backwardwave", ro);
  latencyEnable_ = f.makeIntParam("latency/enable", flag, 0, makeVoidInt64ValueRef(),
                                  bind(&PrecompAdvisor::onLatencyEnableChanged), rw);
  latencyValue_ = f.makeDoubleParam("latency/value", positive, 0, newVoidDoubleRef(), nullptr, ro);
  samplingFreq_ = f.makeDoubleParam("samplingfreq", positive, 2.4e9, newVoidDoubleRef(),
                                    bind(&PrecompAdvisor::onSamplingFreqChanged), ro);
  device_ = f.makeStringParam("device", "", makeVoidStringValueRef(), bind(&PrecompAdvisor::onDeviceChanged), rw);
}

void PrecompAdvisor::onStart() { setPriorityOfCurrentThread(1); }

void PrecompAdvisor::loopStep() {
  processPendingRequests();
  waitForRequests(std::chrono::milliseconds(5));
  if (device_->getString().empty()) return;
  CoreNodeTree polled;
  getSession().pollAndAppend(0.1, 50, polled, 0);
  followSampleClock(polled);
  if (source_->getInt() == 2) processAwgDescriptors(polled);
}

void PrecompAdvisor::updatePathSubstitutions() {
  pathSubstitutions_.set("device", device_->getString());
  pathSubstitutions_.set("index", std::to_string(awgIndex_->getInt() / 2));
  pathSubstitutions_.set("AWGindex", std::to_string(awgIndex_->getInt() / 2));
  pathSubstitutions_.set("waveIndex", std::to_string(waveIndex_->getInt()));
}

void PrecompAdvisor::followSampleClock(const CoreNodeTree& polled) {
  updatePathSubstitutions();
  const std::string path = pathSubstitutions_.apply(kSampleClockPath);
  // Polled paths arrive lower-cased, whatever case the user gave the device in.
  if (polled.find(asciiLowerCopy(path)) == polled.end()) return;
  const double clock = getSession().getDouble(NodePath(path));
  // A clock of 0 would divide every wave by zero; an infinite one turns the
  // sample counts into undefined conversions.
  if (!(std::isfinite(clock) && clock > 0)) {
    QX_LOG(warning) << "precompensationAdvisor: ignoring sample clock " << clock << " Hz of " << path
                    << "; keeping " << fs() << " Hz.";
    return;
  }
  samplingFreq_->setDouble(clock);
}

// --- on-change handlers -----------------------------------------------------

void PrecompAdvisor::recompute() {
  updateLatency();
  computeWaves();
}

void PrecompAdvisor::onStageEnableChanged() { recompute(); }

void PrecompAdvisor::onExponentialChanged() {
  for (auto& e : exponentials_) {
    const auto snapped = precomp::snapExponential(fs(), e.timeConstant->getDouble(), e.amplitude->getDouble());
    e.timeConstant->setDoubleSilently(snapped.timeConstant);
    e.amplitude->setDoubleSilently(snapped.amplitude);
  }
  recompute();
}

void PrecompAdvisor::onHighpassChanged() {
  const double stored = highpassTimeConstant_->getDouble();
  const double snapped = precomp::snapHighpassTimeConstant(fs(), stored);
  if (snapped != stored) {
    // A set that the parameter sees as a change runs this handler again.
    if (doubleValueChanged(stored, snapped)) {
      highpassTimeConstant_->setDouble(snapped);
      return;
    }
    // Within the parameter's change tolerance no handler would run: store it
    // and go on, so the waves do not keep the old setting.
    highpassTimeConstant_->setDoubleSilently(snapped);
  }
  if (highpassEnable_->getInt() != 0) recompute();
}

void PrecompAdvisor::onBounceChanged() {
  const double stored = bounceDelay_->getDouble();
  const double snapped = precomp::snapBounceDelay(fs(), stored);
  if (snapped != stored) {
    if (doubleValueChanged(stored, snapped)) {
      bounceDelay_->setDouble(snapped);
      return;
    }
    bounceDelay_->setDoubleSilently(snapped);
  }
  if (bounceEnable_->getInt() != 0) recompute();
}

void PrecompAdvisor::onFirCoefficientsChanged() {
  auto quantized = precomp::quantizeFirCoefficients(firCoefficients_->getVector());
  // A changed vector runs this handler again, which then recomputes.
  if (quantized != firCoefficients_->getVector()) {
    firCoefficients_->setVector(std::move(quantized));
    return;
  }
  recompute();
}

void PrecompAdvisor::onLatencyEnableChanged() { applyLatencyToForwardWave(); }

void PrecompAdvisor::onSamplingFreqChanged() {
  onExponentialChanged();
  onHighpassChanged();
  onBounceChanged();
  onSourceChanged();
}

void PrecompAdvisor::onDeviceChanged() {
  auto& session = getSession();
  session.unsubscribe(NodePath("/*/system/clocks/sampleclock/freq"));
  updatePathSubstitutions();
  const NodePath clock(pathSubstitutions_.apply(kSampleClockPath));
  try {
    session.subscribe(clock);
  } catch (const QXException& e) {
    explainUnsuitableDevice(e);
    throw;
  }
  session.getAsPollData(clock);
  onAwgIndexChanged();
}

void PrecompAdvisor::explainUnsuitableDevice(const QXException& e) {
  // A missing sample clock means a device without output precompensation; the
  // bare "not found" would leave the user guessing what to choose instead.
  std::string type;
  try {
    type = getSession().getString(NodePath("/" + device_->getString() + "/features/devtype"));
  } catch (const QXException&) {
    return;  // no such device at all: the original message says enough
  }
  if (asciiStartsWithIgnoringCase(type, kSuitableFamily)) return;
  std::string message = e.what();
  if (!message.empty() && message.back() == '.') message.pop_back();
  QX_THROW(QXAPIException(message + ". Device " + device_->getString() + " is of type " + type +
                              ", which the precompensation advisor cannot follow: it needs a waveform generator "
                              "with output precompensation (" + kSuitableTypes + ").",
                          e.code()));
}

}  // namespace qorvex
