// The waveforms the play built-ins make from others: a waveform grown to
// the common play length, channels interleaved into one waveform, and
// silence for a core without a waveform.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

namespace qorvex::awg {

std::shared_ptr<Waveform> CustomFunctions::generatePlayWaveform(const std::string& function,
                                                                const std::vector<Value>& arguments, bool) {
  return wavetable_->findWaveform(waveformGenerator_->callFunction(function, arguments));
}

std::shared_ptr<Waveform> CustomFunctions::silentWaveform(std::uint32_t length) {
  return wavetable_->findWaveform(waveformGenerator_->callFunction("zeros", {Value(length)}));
}

}  // namespace qorvex::awg
