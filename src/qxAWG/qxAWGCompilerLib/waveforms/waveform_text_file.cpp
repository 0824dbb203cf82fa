#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace qorvex::awg {

namespace {

constexpr std::string_view plainSeparators = ",; \t";
constexpr std::string_view timeSeparators = ",;\t";
constexpr std::uint64_t maxChannels = 0xFFFF;

enum Format : std::uint32_t { formatPlain = 0, formatTimeValue = 1, formatTimeColumns = 2 };

std::vector<std::string> split(std::string_view line, std::string_view separators) {
  std::vector<std::string> cells;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t start = line.find_first_not_of(separators, i);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(separators, start), line.size());
    cells.emplace_back(line.substr(start, end - start));
    i = end;
  }
  return cells;
}

std::string lineText(std::uint64_t line) { return std::to_string(line); }

[[noreturn]] void inconsistent(const std::string& path) { throw CsvException(formatMessageArgs(35, path)); }

// A double as strtod reads it; trailing blanks allowed, nothing else.
double readDouble(const std::string& text, const std::string& path, std::uint64_t line) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  const char* rest = end;
  while (*rest == ' ' || *rest == '\t') ++rest;
  if (end == begin || *rest != '\0') throw CsvException(formatMessageArgs(36, path, lineText(line)));
  if (errno == ERANGE && std::isinf(v)) throw CsvException(formatMessageArgs(37, path, lineText(line)));
  return v;
}

void ensureChannels(std::uint64_t count, const std::string& path) {
  if (count == 0 || count > maxChannels) inconsistent(path);
}

}  // namespace

std::vector<std::string> readWaveformText(Waveform& waveform) {
  Waveform::File& file = *waveform.file;
  std::ifstream in(file.path, std::ios::binary);
  if (!in) throw CsvException(formatMessageArgs(227, file.path));
  std::vector<std::string> data;
  std::uint64_t count = 0;
  double previousTime = 1.0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '%') {
      if (line.size() > 9 && line.find("% Time (s)") != std::string::npos && file.format != formatTimeValue) {
        const auto pieces = split(line, timeSeparators);
        if (pieces.size() >= 3) {
          file.format = formatTimeColumns;
          count = pieces.size() - 1;
        } else {
          file.format = formatTimeValue;
        }
      }
      continue;
    }
    const std::size_t cut = line.find('%');
    if (cut != std::string::npos) line.resize(cut);
    data.push_back(line);
    if (file.format == formatTimeValue) {
      const std::size_t sep = line.find_first_of(timeSeparators);
      const double t = readDouble(line.substr(0, sep), file.path, data.size());
      if (t < 0 && previousTime > 0) ++count;
      previousTime = t;
    } else if (file.format == formatPlain) {
      if (data.size() == 1) {
        count = 1;
        for (std::size_t i = 0; i < line.size();) {
          if (plainSeparators.find(line[i]) == std::string_view::npos) {
            ++i;
            continue;
          }
          if (i + 1 != line.size()) ++count;  // a trailing run adds no cell
          while (i < line.size() && plainSeparators.find(line[i]) != std::string_view::npos) ++i;
        }
      }
      if (file.integerCells == 1 && line.rfind("0x", 0) != 0 &&
          (line.find('.') != std::string::npos || line.find('e') != std::string::npos))
        file.integerCells = 0;
    }
  }
  std::uint64_t channels;
  // Only a plain table may turn lines into channels; a time table with
  // fewer lines than columns still has its columns.
  if (file.format == formatPlain && data.size() < count) {
    channels = data.size();
    file.columnPerChannel = 0;
  } else {
    channels = count;
    file.columnPerChannel = 1;
  }
  ensureChannels(channels, file.path);
  waveform.signal.channels = static_cast<std::uint16_t>(channels);
  waveform.signal.markerBits.assign(channels, 0);
  waveform.signal.length = waveform.signal.samples.size() / channels;
  return data;
}

void parseCell(const std::string& text, Waveform& waveform, std::uint32_t deviceType, std::uint64_t row,
               std::uint64_t column) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  double sample;
  std::uint8_t marker = 0;
  if (waveform.file->integerCells) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 0);
    if (end == begin || *end != '\0') throw CsvException(formatMessageArgs(36, path, lineText(row)));
    const bool vornik = decodeFamilyOf(deviceType) == DecodeFamily::vornik;
    const long long top = vornik ? 0xFFFF : 0x3FFFF;
    if (errno == ERANGE || v < 0 || v > top) throw CsvException(formatMessageArgs(37, path, lineText(row)));
    const auto word = static_cast<std::uint32_t>(v);
    sample = vornik ? decodeSampleMasked(static_cast<std::uint16_t>(word)) : decodeSampleShifted(word);
    marker = sampleMarkerBits(word);
  } else {
    sample = readDouble(text, path, row);
  }
  const std::uint64_t at = row * s.channels + column;
  s.samples[at] = sample;
  s.markers[at] = marker;
  s.markerBits[column] |= marker;
}

void readWaveformFile(CachedParser& parser, Waveform& waveform, std::uint32_t deviceType) {
  if (!waveform.file) throw CsvException(formatMessageArgs(227, ""));
  Waveform::File& file = *waveform.file;
  const DecodeFamily family = decodeFamilyOf(deviceType);
  if (file.digest.empty()) file.digest = parser.hashFile(file.path);
  Signal& s = waveform.signal;
  if (!file.digest.empty()) {
    CachedSignal cached = parser.load(file.digest, family);
    if (!cached.empty()) {
      s = Signal(std::move(cached.samples), std::move(cached.markers), std::move(cached.markerBits));
      return;
    }
  }
  s = Signal();
  const std::vector<std::string> lines = readWaveformText(waveform);
  const std::uint64_t c = s.channels;
  const std::uint64_t n = lines.size();
  switch (file.format) {
    case formatTimeValue: {
      // One block per channel, each starting where time turns negative.
      s.samples.assign(n, 0.0);
      s.markers.assign(n, 0);
      const std::uint64_t length = n / c;
      std::uint64_t channel = 0, sample = 0;
      double previous = -1.0;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::string& line = lines[i];
        const std::size_t sep = line.find_first_of(timeSeparators);
        if (sep == std::string::npos) throw CsvException(formatMessageArgs(36, file.path, lineText(i + 1)));
        const double t = readDouble(line.substr(0, sep), file.path, i + 1);
        const double v = readDouble(line.substr(line.find_first_not_of(timeSeparators, sep) == std::string::npos
                                                    ? line.size()
                                                    : line.find_first_not_of(timeSeparators, sep)),
                                    file.path, i + 1);
        if (t < 0 && previous > 0 && i > 0) {
          ++channel;
          sample = 0;
        }
        previous = t;
        if (channel >= c || sample >= length) inconsistent(file.path);
        s.samples[sample * c + channel] = v;
        ++sample;
      }
      break;
    }
    case formatTimeColumns: {
      s.samples.assign(n * c, 0.0);
      s.markers.assign(n * c, 0);
      for (std::uint64_t i = 0; i < n; ++i) {
        const auto pieces = split(lines[i], timeSeparators);
        if (pieces.size() > c + 1) inconsistent(file.path);
        for (std::size_t k = 1; k < pieces.size(); ++k) s.samples[i * c + (k - 1)] = readDouble(pieces[k], file.path, i + 1);
      }
      break;
    }
    default: {
      if (file.columnPerChannel) {
        s.samples.assign(n * c, 0.0);
        s.markers.assign(n * c, 0);
        for (std::uint64_t i = 0; i < n; ++i) {
          const auto cells = split(lines[i], plainSeparators);
          if (cells.size() != c) inconsistent(file.path);
          for (std::uint64_t j = 0; j < c; ++j) parseCell(cells[j], waveform, deviceType, i, j);
        }
      } else {
        const std::uint64_t length = split(lines.front(), plainSeparators).size();
        s.samples.assign(length * c, 0.0);
        s.markers.assign(length * c, 0);
        for (std::uint64_t i = 0; i < n; ++i) {
          const auto cells = split(lines[i], plainSeparators);
          if (cells.size() != length) inconsistent(file.path);
          for (std::uint64_t j = 0; j < length; ++j) parseCell(cells[j], waveform, deviceType, j, i);
        }
      }
      break;
    }
  }
  s.length = s.samples.size() / c;
  s.allocate();
  CachedSignal toStore{s.channels, s.markerBits, s.samples, s.markers};
  parser.store(file.path, file.digest, family, toStore, waveform.playConfig);
}

}  // namespace qorvex::awg
