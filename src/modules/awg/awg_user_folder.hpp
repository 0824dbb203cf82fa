#pragma once
// Where the AWG module and the compile entry keep their files by default:
// below the user data folder (utils/filesystem/qx_folder.hpp).

#include <string>

namespace qorvex {

// The user data folder, created when missing; QXException when it cannot be
// found or created.
std::string awgUserDataFolder();

// The AWG module's directory when none is given: the user data folder's
// "WebServer" sub-folder (not created here).
std::string awgDefaultDirectory();

// Throws QXException (invalid argument) when a waveform file name from a
// list of waveforms would leave the wave folder it is looked up in: an
// absolute name, or one with a ".." part.
void checkWaveFileName(const std::string& name);

}  // namespace qorvex
