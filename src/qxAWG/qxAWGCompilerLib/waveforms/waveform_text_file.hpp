#pragma once
// Reading of the waveform text files of the wave directory (".csv", ".txt"):
// plain tables of amplitudes or raw integer words, one column or one line
// per channel, and time tables with one value column or one column per
// channel. Every failure is a CsvException with a catalogue message.
// A file is read in two passes of pieces (its shape, then its samples) and
// never held whole: memory of a read is its samples (8 bytes and a marker
// byte each), one piece of the file (1 MiB) and the longest cell's text.
// "nan" and "inf" cells are refused with their line.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/text_cursor.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorvex::awg {

// What bounds one read: the compile's cancel callback, polled as lines go
// by, the sample bytes the compile holds already (the samples a file makes
// must fit the compiler's sample memory with them) and the piece of a file
// read at a time.
struct TextReadBounds {
  CancelCallbackRef cancel;
  std::uint64_t heldBefore = 0;
  std::size_t pieceBytes = TextCursor::pieceBytes;
};

// Fills the waveform's signal from its file, through the parse cache. The
// digest stored with a parse is that of the bytes its samples came from; a
// file written to between the two passes is refused as inconsistent.
// A file beyond the wave file limit is refused with its name before it is
// read.
void readWaveformFile(CachedParser& parser, Waveform& waveform, std::uint32_t deviceType,
                      const TextReadBounds& bounds = {});
// Parses a text already in memory (the same reading as a file's) into the waveform's signal and sets the file's
// format, columnPerChannel and integerCells; the file's path names it in
// messages.
void parseWaveformText(std::string_view text, Waveform& waveform, std::uint32_t deviceType,
                       const TextReadBounds& bounds = {});

}  // namespace qorvex::awg
