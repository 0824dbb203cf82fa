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
      {"zeros", {bind(&WaveformGenerator::zerosFunction), {1, 1}}},
      {"ones", {bind(&WaveformGenerator::ones), {1, 1}}},
      {"sine", {bind(&WaveformGenerator::sine), {3, 4}}},
      {"cosine", {bind(&WaveformGenerator::cosine), {3, 4}}},
      {"sinc", {bind(&WaveformGenerator::sinc), {3, 4}}},
      {"ramp", {bind(&WaveformGenerator::ramp), {3, 3}}},
      {"sawtooth", {bind(&WaveformGenerator::sawtooth), {3, 4}}},
      {"triangle", {bind(&WaveformGenerator::triangle), {3, 4}}},
      {"gauss", {bind(&WaveformGenerator::gauss), {3, 4}}},
      {"drag", {bind(&WaveformGenerator::drag), {3, 4}}},
      {"blackman", {bind(&WaveformGenerator::blackman), {2, 3}}},
      {"hamming", {bind(&WaveformGenerator::hamming), {1, 2}}},
      {"hann", {bind(&WaveformGenerator::hann), {1, 2}}},
      {"rect", {bind(&WaveformGenerator::rect), {2, 2}}},
      {"chirp", {bind(&WaveformGenerator::chirp), {3, 5}}},
      {"mask", {[this](const Arguments& a) { return markerWaveform(a, 1); }, {2, 2}}},
      {"marker", {[this](const Arguments& a) { return markerWaveform(a, 0); }, {2, 2}}},
      {"rand", {bind(&WaveformGenerator::rand), {3, 4}}},
      {"randomGauss", {bind(&WaveformGenerator::randomGauss), {3, 4}}},
      {"randomUniform", {bind(&WaveformGenerator::randomUniform), {1, 2}}},
      {"lfsrGaloisMarker", {bind(&WaveformGenerator::lfsrGaloisMarker), {4, 4}}},
      {"rrc", {bind(&WaveformGenerator::rrc), {3, 5}}},
      {"vect", {bind(&WaveformGenerator::vect), {0, anyCount}}},
      {"placeholder", {bind(&WaveformGenerator::placeholder), {1, 3}}},
      {"join", {bind(&WaveformGenerator::join), {2, anyCount}}},
      {"add", {bind(&WaveformGenerator::add), {2, anyCount}}},
      {"interleave", {bind(&WaveformGenerator::interleave), {2, anyCount}}},
      {"scale", {bind(&WaveformGenerator::scale), {2, 2}}},
      {"multiply", {bind(&WaveformGenerator::multiply), {2, anyCount}}},
      {"cut", {bind(&WaveformGenerator::cut), {3, 3}}},
      {"flip", {bind(&WaveformGenerator::flip), {1, 1}}},
      {"filter", {bind(&WaveformGenerator::filter), {3, 3}}},
      {"circshift", {bind(&WaveformGenerator::circshift), {2, 2}}},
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
  checkArgumentCount(name, arguments.size());
  return callCached(name, arguments, fn->second.function);
}

void WaveformGenerator::checkArgumentCount(const std::string& name, std::size_t given) const {
  const auto fn = functions_.find(name);
  if (fn == functions_.end()) return;
  const auto [fewest, most] = fn->second.counts;
  if (given >= fewest && given <= most) return;
  if (most == anyCount) throw WaveformGeneratorException(formatMessageArgs(58, name, fewest, given));
  if (most == fewest) throw WaveformGeneratorException(formatMessageArgs(88, name, fewest, given));
  if (most == fewest + 1) throw WaveformGeneratorException(formatMessageArgs(89, name, fewest, most, given));
  throw WaveformGeneratorException(formatMessageArgs(90, name, fewest, most, given));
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
