#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <cmath>
#include <limits>
#include <new>

namespace qorvex::awg {

using namespace wavefn;

WaveformGenerator::WaveformGenerator(std::shared_ptr<Wavetable> wavetable, WarningCallback warningCallback)
    : deprecatedNames_{{"mask", "marker"}, {"rand", "randomGauss"}},
      uncachedFunctions_{"placeholder", "rand", "randomGauss", "randomUniform"},
      wavetable_(std::move(wavetable)),
      warningCallback_(std::move(warningCallback)) {
  registerFunctions();
}

void WaveformGenerator::registerFunctions() {
  const auto bind = [this](Signal (WaveformGenerator::*member)(const Arguments&)) {
    return [this, member](const Arguments& a) { return (this->*member)(a); };
  };
  functions_ = {
      {"zeros", bind(&WaveformGenerator::zerosFunction)},
      {"ones", bind(&WaveformGenerator::ones)},
      {"sine", bind(&WaveformGenerator::sine)},
      {"cosine", bind(&WaveformGenerator::cosine)},
      {"sinc", bind(&WaveformGenerator::sinc)},
      {"ramp", bind(&WaveformGenerator::ramp)},
      {"sawtooth", bind(&WaveformGenerator::sawtooth)},
      {"triangle", bind(&WaveformGenerator::triangle)},
      {"gauss", bind(&WaveformGenerator::gauss)},
      {"drag", bind(&WaveformGenerator::drag)},
      {"blackman", bind(&WaveformGenerator::blackman)},
      {"hamming", bind(&WaveformGenerator::hamming)},
      {"hann", bind(&WaveformGenerator::hann)},
      {"rect", bind(&WaveformGenerator::rect)},
      {"chirp", bind(&WaveformGenerator::chirp)},
      {"mask", [this](const Arguments& a) { return markerWaveform(a, 1); }},
      {"marker", [this](const Arguments& a) { return markerWaveform(a, 0); }},
      {"rand", bind(&WaveformGenerator::rand)},
      {"randomGauss", bind(&WaveformGenerator::randomGauss)},
      {"randomUniform", bind(&WaveformGenerator::randomUniform)},
      {"lfsrGaloisMarker", bind(&WaveformGenerator::lfsrGaloisMarker)},
      {"rrc", bind(&WaveformGenerator::rrc)},
      {"vect", bind(&WaveformGenerator::vect)},
      {"placeholder", bind(&WaveformGenerator::placeholder)},
      {"join", bind(&WaveformGenerator::join)},
      {"add", bind(&WaveformGenerator::add)},
      {"interleave", bind(&WaveformGenerator::interleave)},
      {"scale", bind(&WaveformGenerator::scale)},
      {"multiply", bind(&WaveformGenerator::multiply)},
      {"cut", bind(&WaveformGenerator::cut)},
      {"flip", bind(&WaveformGenerator::flip)},
      {"filter", bind(&WaveformGenerator::filter)},
      {"circshift", bind(&WaveformGenerator::circshift)},
  };
}

void WaveformGenerator::warn(const std::string& text) const {
  if (warningCallback_) warningCallback_(text);
}

void WaveformGenerator::checkSize(const std::string& function, std::uint64_t channels, std::uint64_t length) const {
  checkWaveformSize(function, channels, length, wavetable_->heldSampleBytes());
}

void WaveformGenerator::chargeInputsBeyondOne(const std::string& function, std::uint64_t values,
                                              std::size_t inputs) const {
  if (!budget_ || inputs < 2) return;
  const std::uint64_t extra = inputs - 1;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  budget_->chargeWaveformWork(function, values > most / extra ? most : values * extra);
}

bool WaveformGenerator::cancelled(const std::shared_ptr<CancelCallback>& callback) {
  return callback && callback->isCancelled();
}

bool WaveformGenerator::isWaveformFunction(const std::string& name) const {
  return functions_.count(name) != 0 || deprecatedNames_.count(name) != 0;
}

EvalResultsPtr WaveformGenerator::evaluate(const std::string& name, const Arguments& arguments) {
  const auto waveform = callFunction(name, arguments);
  auto results = makeEvalResults();
  results->setFullValue(vtWAVE, akNONE, Value(waveform->name), -1);
  results->waveform = waveform;
  return results;
}

WaveformGenerator::WaveformPtr WaveformGenerator::callFunction(const std::string& name, const Arguments& arguments) {
  if (const auto it = deprecatedNames_.find(name); it != deprecatedNames_.end())
    warn(formatMessageArgs(52, name, it->second));
  const auto fn = functions_.find(name);
  if (fn == functions_.end()) throw WaveformGeneratorValueException(formatMessageArgs(210, name), 0);
  return callCached(name, arguments, fn->second);
}

WaveformGenerator::WaveformPtr WaveformGenerator::callCached(const std::string& name, const Arguments& arguments,
                                                             const Function& function) {
  if (!uncachedFunctions_.count(name)) {
    if (auto existing = wavetable_->findGeneratedWaveform(name, arguments)) {
      ++existing->counter;
      return existing;
    }
  }
  if (budget_) budget_->chargeWaveform(name);
  Signal signal;
  try {
    signal = function(arguments);
  } catch (const std::bad_alloc&) {
    throw WaveformGeneratorException("Waveform allocation error: Out of memory");
  }
  // Functions whose result is no longer than an input (cut, scale, ...)
  // check nothing first; kept, their result must fit all the same.
  checkSize(name, signal.channels, signal.length);
  return wavetable_->newUniqueGeneratedWaveform(std::move(signal), name, arguments);
}

WaveformGenerator::WaveformPtr WaveformGenerator::zeros(std::uint32_t length) {
  const auto produced = callFunction("zeros", {Value(length)});
  const auto w = wavetable_->findWaveform(produced->name);
  if (w) w->used = true;
  return w ? w : produced;
}

std::uint32_t WaveformGenerator::argumentToUint(const Value& value, const std::string& label, std::int64_t position,
                                                const std::string& function) const {
  if (value.tag() == tagSTRING) throw WaveformGeneratorException(formatMessageArgs(82, label, function));
  if (value.tag() == tagDOUBLE && std::isnan(value.toDouble()))
    throw WaveformGeneratorValueException(formatMessageArgs(107, label, function), position);
  try {
    return value.toUint();
  } catch (const boost::numeric::negative_overflow&) {
    throw WaveformGeneratorValueException(formatMessageArgs(91, label, function), position);
  } catch (const boost::numeric::positive_overflow&) {
    throw WaveformGeneratorValueException(formatMessageArgs(93, label, function, "positive"), position);
  }
}

std::int32_t WaveformGenerator::argumentToInt(const Value& value, const std::string& label, std::int64_t position,
                                              const std::string& function) const {
  if (value.tag() == tagSTRING) throw WaveformGeneratorException(formatMessageArgs(82, label, function));
  if (value.tag() == tagDOUBLE && std::isnan(value.toDouble()))
    throw WaveformGeneratorValueException(formatMessageArgs(107, label, function), position);
  try {
    return value.toInt();
  } catch (const boost::numeric::negative_overflow&) {
    throw WaveformGeneratorValueException(formatMessageArgs(93, label, function, "negative"), position);
  } catch (const boost::numeric::positive_overflow&) {
    throw WaveformGeneratorValueException(formatMessageArgs(93, label, function, "positive"), position);
  }
}

double WaveformGenerator::argumentToDouble(const Value& value, const std::string& label,
                                           const std::string& function) const {
  if (value.tag() == tagSTRING) throw WaveformGeneratorException(formatMessageArgs(82, label, function));
  try {
    return value.toDouble();
  } catch (const std::exception&) {
    throw WaveformGeneratorValueException(formatMessageArgs(82, label, function), 0);
  }
}

double WaveformGenerator::argumentToAmplitude(const Value& value, const std::string& label,
                                              const std::string& function) const {
  const double v = argumentToDouble(value, label, function);
  if (v > 1.0 || v < -1.0) warn(formatMessageArgs(81, function));
  return v;
}

WaveformGenerator::WaveformPtr WaveformGenerator::argumentToWaveform(const Value& value, const std::string& label,
                                                                     std::int64_t position,
                                                                     const std::string& function) const {
  if (value.tag() != tagSTRING) throw WaveformGeneratorException(formatMessageArgs(83, label, function));
  const std::string name = value.toString();
  const auto w = wavetable_->findWaveform(name);
  if (!w) throw WaveformGeneratorValueException(formatMessageArgs(87, function, name), position);
  wavetable_->loadWaveform(w);
  return w;
}

}  // namespace qorvex::awg
