// The waveforms the play built-ins make from others: a waveform grown to
// the common play length, channels interleaved into one waveform, and
// silence for a core without a waveform. Products for the compiled core
// live in the compiler's wavetable; those of other cores only in the play
// wavetable, so that they never reach the compiled image.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

namespace qorvex::awg {

std::shared_ptr<Waveform> CustomFunctions::generatePlayWaveform(const std::string& generatorName,
                                                                const std::vector<Value>& arguments, bool interleave,
                                                                bool otherCore) {
  auto generator = waveformGenerator_;
  const WaveformGenerator::Function make = [generator, interleave](const WaveformGenerator::Arguments& a) {
    return interleave ? generator->interleaveChannels(a) : generator->grow(a);
  };
  if (!otherCore) return waveformGenerator_->generateCached(generatorName, arguments, make);
  if (auto earlier = playWavetable_->findGenerated(generatorName, arguments)) return earlier;
  return playWavetable_->addGenerated(make(arguments), generatorName, arguments);
}

std::shared_ptr<Waveform> CustomFunctions::silentWaveform(std::uint32_t length) {
  return waveformGenerator_->zeros(length);
}

}  // namespace qorvex::awg
