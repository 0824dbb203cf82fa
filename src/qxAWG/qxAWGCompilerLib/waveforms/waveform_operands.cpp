#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_operands.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>

namespace qorvex::awg {

SampleOperands gatherSampleOperands(Wavetable& wavetable, const std::string& function,
                                    const std::vector<Value>& arguments) {
  SampleOperands operands;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    if (arguments[k].tag() != tagSTRING) throw WaveformGeneratorException(formatMessageArgs(79, function));
    const std::string name = arguments[k].toString();
    const auto position = static_cast<std::int64_t>(k + 1);
    if (!wavetable.hasWaveform(name))
      throw WaveformGeneratorValueException(formatMessageArgs(87, function, name), position);
    const auto w = wavetable.findWaveform(name);
    wavetable.loadWaveform(w);
    if (operands.inputs.empty()) {
      operands.channels = w->signal.channels;
      operands.markerBits.assign(operands.channels, 0);
    } else if (w->signal.channels != operands.channels) {
      throw WaveformGeneratorValueException(
          formatMessageArgs(223, function, name, w->signal.channels, operands.channels), position);
    }
    for (std::size_t c = 0; c < operands.markerBits.size() && c < w->signal.markerBits.size(); ++c)
      operands.markerBits[c] |= w->signal.markerBits[c];
    operands.length = std::max(operands.length, w->signal.length);
    operands.allPlaceholders = operands.allPlaceholders && w->signal.isPlaceholder;
    operands.inputs.push_back(w);
  }
  return operands;
}

}  // namespace qorvex::awg
