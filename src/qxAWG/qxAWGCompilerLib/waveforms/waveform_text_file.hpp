#pragma once
// Reading of the waveform text files of the wave directory (".csv", ".txt"):
// plain tables of amplitudes or raw integer words, one column or one line
// per channel, and time tables with one value column or one column per
// channel. Every failure is a CsvException with a catalogue message.
#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::awg {

// Fills the waveform's signal from its file, through the parse cache.
void readWaveformFile(CachedParser& parser, Waveform& waveform, std::uint32_t deviceType);
// The file's data lines; sets the channel count and the file's format,
// columnPerChannel and integerCells.
std::vector<std::string> readWaveformText(Waveform& waveform);
// One plain-table cell into sample row, channel column.
void parseCell(const std::string& text, Waveform& waveform, std::uint32_t deviceType, std::uint64_t row,
               std::uint64_t column);

}  // namespace qorvex::awg
