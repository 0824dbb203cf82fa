#pragma once
// The waveform functions of Cadl (gauss, join, ...) by name: argument
// checks and conversions, deprecated names, reuse of identical calls, and
// registration of every result in the wavetable.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qorvex::awg {

class WaveformGenerator {
public:
  using Arguments = std::vector<Value>;
  using Function = std::function<Signal(const Arguments&)>;
  using WarningCallback = std::function<void(const std::string&)>;
  using WaveformPtr = std::shared_ptr<Waveform>;

  WaveformGenerator(std::shared_ptr<Wavetable> wavetable, WarningCallback warningCallback);

  // The compiler's entry: one wave value naming the produced waveform.
  EvalResultsPtr evaluate(const std::string& name, const Arguments& arguments);
  WaveformPtr callFunction(const std::string& name, const Arguments& arguments);
  // An identical earlier result is reused (its counter raised); otherwise
  // the function runs and its signal is registered.
  WaveformPtr callCached(const std::string& name, const Arguments& arguments, const Function& function);
  // A used waveform of length zeros, for silent channels.
  WaveformPtr zeros(std::uint32_t length);
  bool isWaveformFunction(const std::string& name) const;
  // The argument counts a function takes, as registered; most is anyCount
  // for a function without a limit.
  struct ArgumentCounts {
    std::size_t fewest = 0;
    std::size_t most = 0;
  };
  static constexpr std::size_t anyCount = static_cast<std::size_t>(-1);
  // Refuses a count outside the function's registered ones, with a message
  // generated from them: one count, two, a range, or at least so many.
  void checkArgumentCount(const std::string& name, std::size_t given) const;
  void setCancelCallback(CancelCallbackRef cancel) { cancelCallback_ = std::move(cancel); }
  // The compile's work budget (not owned; none outside a compile): the
  // functions whose work outgrows their result charge it and poll it for
  // cancellation while they run.
  void setBudget(CompileBudget* budget) { budget_ = budget; }

  // Argument conversions; label "1 (length)", function the Cadl name.
  std::uint32_t argumentToUint(const Value& value, const std::string& label, std::int64_t position,
                               const std::string& function) const;
  std::int32_t argumentToInt(const Value& value, const std::string& label, std::int64_t position,
                             const std::string& function) const;
  double argumentToDouble(const Value& value, const std::string& label, const std::string& function) const;
  double argumentToAmplitude(const Value& value, const std::string& label, const std::string& function) const;
  WaveformPtr argumentToWaveform(const Value& value, const std::string& label, std::int64_t position,
                                 const std::string& function) const;

  // Used by the play built-ins beside the Cadl functions.
  Signal grow(const Arguments& arguments);
  Signal interleaveChannels(const Arguments& arguments);
  // function: the Cadl function reversing, named by a size refusal.
  Signal reverseSignal(const Signal& signal, const std::string& function);

  // The names the compiler core and built-ins know these operations by.
  bool hasFunction(const std::string& name) const { return isWaveformFunction(name); }
  WaveformPtr generateCached(const std::string& name, const Arguments& arguments, const Function& function) {
    return callCached(name, arguments, function);
  }

  const std::shared_ptr<Wavetable>& wavetable() const { return wavetable_; }

private:
  void registerFunctions();
  void warn(const std::string& text) const;
  // checkWaveformSize against what the wavetable holds already.
  void checkSize(const std::string& function, std::uint64_t channels, std::uint64_t length) const;
  // add and multiply read every input for every value: the reads beyond
  // one per value are charged to the compile's waveform work.
  void chargeInputsBeyondOne(const std::string& function, std::uint64_t values, std::size_t inputs) const;
  static bool cancelled(const std::shared_ptr<CancelCallback>& callback);
  // Signal::generate with the compile's cancel check.
  template <typename Sample>
  Signal generate(std::uint64_t length, Sample sample, std::uint8_t marker = 0) const;

  // Pulse and window shapes.
  Signal gauss(const Arguments& a);
  Signal drag(const Arguments& a);
  Signal blackman(const Arguments& a);
  Signal hamming(const Arguments& a);
  Signal hann(const Arguments& a);
  struct PulseArguments {
    std::uint32_t length = 0;
    double amplitude = 1.0;
    double position = 0.0;
    double sigma = 0.0;
  };
  PulseArguments readPulseArguments(const Arguments& a, const std::string& name);
  // Cosine, chirp, LFSR marker.
  Signal cosine(const Arguments& a);
  Signal chirp(const Arguments& a);
  Signal lfsrGaloisMarker(const Arguments& a);
  // Adding and joining.
  Signal add(const Arguments& a);
  Signal join(const Arguments& a);
  // Cutting, reversing, shifting, filtering.
  Signal cut(const Arguments& a);
  Signal flip(const Arguments& a);
  Signal circshift(const Arguments& a);
  Signal filter(const Arguments& a);
  // Constants, ramp, explicit samples.
  Signal zerosFunction(const Arguments& a);
  Signal ones(const Arguments& a);
  Signal rect(const Arguments& a);
  Signal ramp(const Arguments& a);
  Signal vect(const Arguments& a);
  // Periodic.
  Signal sine(const Arguments& a);
  Signal sawtooth(const Arguments& a);
  Signal triangle(const Arguments& a);
  Signal periodic(const Arguments& a, const std::string& name, double rise);
  Signal periodicRamp(std::uint64_t n, double amplitude, double periods, double rise, double phase);
  // Pulse shapes.
  Signal sinc(const Arguments& a);
  Signal rrc(const Arguments& a);
  // Random.
  Signal randomGauss(const Arguments& a);
  Signal randomUniform(const Arguments& a);
  Signal rand(const Arguments& a);
  // Markers and placeholders.
  Signal markerWaveform(const Arguments& a, int mode);
  Signal placeholder(const Arguments& a);
  // Interleaving, multiplying, scaling.
  Signal interleave(const Arguments& a);
  Signal multiply(const Arguments& a);
  Signal scale(const Arguments& a);

  struct Registered {
    Function function;
    ArgumentCounts counts;
  };
  std::unordered_map<std::string, Registered> functions_;
  std::unordered_map<std::string, std::string> deprecatedNames_;
  std::set<std::string> uncachedFunctions_;
  std::shared_ptr<Wavetable> wavetable_;
  WarningCallback warningCallback_;
  CancelCallbackRef cancelCallback_;
  CompileBudget* budget_ = nullptr;
};

}  // namespace qorvex::awg
