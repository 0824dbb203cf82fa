#pragma once
// What is said of a wave input (folder or file) that is missing.
#include <string>

namespace qorvex::awg {

// The warning text for a missing input: a wave file by a wave file's
// extension, else the wave folder (the usual input, mistyped or not yet made).
std::string missingWaveInputWarning(const std::string& input);

}  // namespace qorvex::awg
