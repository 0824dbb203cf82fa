#pragma once
// The size of every input a compile reads, in one place. Each is checked
// before the input is read, so no file or text makes a compile read, hold
// or decode more than its limit (the work the program then does is the
// compile budget's).
//   source text (a string or a source file)   maxSourceBytes
//   wave file of any kind (.csv .txt .bin .wave) maxWaveFileBytes(), and a raw
//                                              file's samples must also fit the
//                                              compiler's sample memory
//   ELF image uploaded by the AWG module       the device's largest image
#include <cstdint>
#include <string>

namespace qorvex::awg {

// Far beyond any program an instruction memory holds (a few hundred KiB of
// source make the largest), while the syntax tree of this much source, all
// of it statements, stays near a gigabyte.
inline constexpr std::uint64_t maxSourceBytes = std::uint64_t{16} << 20;

// The largest waveform memory of any device: no wave file larger than that
// holds a waveform an instrument could play.
std::uint64_t maxWaveFileBytes();

// Throws QXAWGCompilerException naming what (a file's path or "source") with
// its size and the limit when size is beyond maxSourceBytes.
void checkSourceSize(const std::string& what, std::uint64_t size);

}  // namespace qorvex::awg
