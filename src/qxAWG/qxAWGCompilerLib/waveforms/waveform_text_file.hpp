#pragma once
// Reading of the waveform text files of the wave directory (".csv", ".txt"):
// plain tables of amplitudes or raw integer words, one column or one line
// per channel, and time tables with one value column or one column per
// channel. Every failure is a CsvException with a catalogue message.
// Memory of a parse, beside the text: at most one sample (8 bytes) and one
// marker byte per byte of text, plus the cell views of one line (16 bytes a
// cell, one cell per two bytes at the most, a vector grown to twice that):
// at most 25 times the text size.
// "nan" and "inf" cells are refused with their line.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <cstdint>
#include <string_view>

namespace qorvex::awg {

// What bounds one read: the compile's cancel callback, polled as lines go
// by, and the sample bytes the compile holds already (the samples a file
// makes must fit the compiler's sample memory with them).
struct TextReadBounds {
  CancelCallbackRef cancel;
  std::uint64_t heldBefore = 0;
};

// Fills the waveform's signal from its file, through the parse cache. The
// file is read once; the digest stored with a parse is that of the bytes
// parsed.
// A file beyond the wave file limit is refused with its name before it is
// read.
void readWaveformFile(CachedParser& parser, Waveform& waveform, std::uint32_t deviceType,
                      const TextReadBounds& bounds = {});
// Parses a file's whole text into the waveform's signal and sets the file's
// format, columnPerChannel and integerCells; the file's path names it in
// messages.
void parseWaveformText(std::string_view text, Waveform& waveform, std::uint32_t deviceType,
                       const TextReadBounds& bounds = {});

}  // namespace qorvex::awg
