#pragma once
// The waveform operands of a sample-wise function (add, multiply): each
// argument names a loaded waveform of the same channel count.
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

class Wavetable;

struct SampleOperands {
  std::vector<std::shared_ptr<Waveform>> inputs;
  std::vector<std::uint8_t> markerBits;  // per channel, the OR of the inputs'
  std::uint16_t channels = 0;
  std::uint64_t length = 0;  // the longest input's
  bool allPlaceholders = true;
};

// Loads every named waveform. Throws WaveformGeneratorException (message 79)
// for an argument that is not a name, WaveformGeneratorValueException for an
// unknown name (87) or a channel count unlike the first input's (223), with
// the 1-based argument position.
SampleOperands gatherSampleOperands(Wavetable& wavetable, const std::string& function,
                                    const std::vector<Value>& arguments);

}  // namespace qorvex::awg
