#pragma once
// Compiles a Cadl sequencer program for one AWG core of a device type,
// without any connection: the engine behind compile_cadl (Python) and
// qxAPICompileCadl (C). Runs on the caller's thread.
#include "modules/awg/awg_compiler_run.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace qorvex {

// Returns the ELF image (padded with zero bytes to a multiple of 4) and the
// result document {"messages": ..., "maxelfsize": ...}. `compileOptions` is
// a JSON object with the keyword options (sequencer, samplerate, filename,
// wavepath, waveforms). Option errors are QXException 0x801F; compiler errors
// QXException "Compilation failed: " + the compiler's messages. `cancel` is
// polled while the compiler works; once it answers true the compile stops
// early and its outcome is of no use.
std::pair<std::string, std::string> compileCadl(const std::string& source, std::string deviceType,
                                                std::string deviceOptions, std::uint64_t index,
                                                const std::string& compileOptions, AwgCancelCheck cancel = {});

namespace detail {
// The same with the compiler and the user data folder (the default wave
// path's base, asked for only when no "wavepath" is given) given, for tests.
std::pair<std::string, std::string> compileCadl(const std::string& source, std::string deviceType,
                                                std::string deviceOptions, std::uint64_t index,
                                                const std::string& compileOptions, const AwgCompilerMaker& maker,
                                                const std::function<std::string()>& userDataFolder,
                                                AwgCancelCheck cancel = {});
}  // namespace detail

}  // namespace qorvex
