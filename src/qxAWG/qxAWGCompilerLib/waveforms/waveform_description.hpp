#pragma once
// What a user calls a waveform in a message: the call that made it, not the
// name the wavetable made up for it ("__marker_3_2").
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <string>

namespace qorvex::awg {

// A file waveform by its name; a computed one by the call that made it
// ("marker(n, 1)", or for waves the compiler made itself, such as the sum
// of w + 1, "add(marker(16, 1), rect(16, 1))"); a declared wave never
// assigned by its variable's name. Cut to a bounded length.
std::string describeWaveform(const Wavetable& wavetable, const Waveform& waveform);

// The text with every made-up name of a computed waveform the table holds
// replaced by its description.
std::string describeWaveformNames(const Wavetable& wavetable, const std::string& text);

}  // namespace qorvex::awg
