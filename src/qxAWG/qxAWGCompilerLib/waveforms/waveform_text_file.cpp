#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_input_limits.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace qorvex::awg {

namespace {

constexpr std::uint64_t maxChannels = 0xFFFF;

enum Format : std::uint32_t { formatPlain = 0, formatTimeValue = 1, formatTimeColumns = 2 };

// One byte lookup per character: the scanners visit every byte of the file.
class SeparatorSet {
public:
  constexpr explicit SeparatorSet(std::string_view chars) {
    for (const char c : chars) is_[static_cast<unsigned char>(c)] = true;
  }
  bool operator()(char c) const { return is_[static_cast<unsigned char>(c)]; }

private:
  std::array<bool, 256> is_{};
};

constexpr SeparatorSet plainSeparator(",; \t");
constexpr SeparatorSet timeSeparator(",;\t");

const char* skipSeparators(const char* p, const char* end, const SeparatorSet& separator) {
  while (p != end && separator(*p)) ++p;
  return p;
}

const char* cellEnd(const char* p, const char* end, const SeparatorSet& separator) {
  while (p != end && !separator(*p)) ++p;
  return p;
}

// Cells between runs of separators; views into the line, reusing cells.
void split(std::string_view line, const SeparatorSet& separator, std::vector<std::string_view>& cells) {
  cells.clear();
  const char* end = line.data() + line.size();
  for (const char* p = skipSeparators(line.data(), end, separator); p != end;) {
    const char* e = cellEnd(p, end, separator);
    cells.emplace_back(p, static_cast<std::size_t>(e - p));
    p = skipSeparators(e, end, separator);
  }
}

std::uint64_t cellCount(std::string_view line, const SeparatorSet& separator) {
  std::uint64_t count = 0;
  const char* end = line.data() + line.size();
  for (const char* p = skipSeparators(line.data(), end, separator); p != end; p = skipSeparators(p, end, separator)) {
    p = cellEnd(p, end, separator);
    ++count;
  }
  return count;
}

// The lines of a text in order. A line ends at a line feed, a carriage
// return or both together, so files from any system read alike; number()
// is the 1-based line number of the line last returned, as an editor shows
// it (comment and empty lines counted).
class LineReader {
public:
  explicit LineReader(std::string_view text, const CancelCallbackRef* cancel = nullptr)
      : rest_(text), cancel_(cancel) {}

  // The next non-empty line.
  bool next(std::string_view& line) {
    while (!rest_.empty()) {
      const std::size_t end = rest_.find_first_of("\r\n");
      line = rest_.substr(0, end);
      std::size_t skip = end == std::string_view::npos ? rest_.size() : end + 1;
      if (end != std::string_view::npos && rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n')
        ++skip;
      rest_.remove_prefix(skip);
      // A million lines take a few tens of milliseconds.
      if (cancel_ && (++sinceCancelPoll_ & 0xFFFF) == 0 && cancelRequested(*cancel_))
        throw CompileCancelledException();
      ++number_;
      if (!line.empty()) return true;
    }
    return false;
  }

  // The next data line: comment lines skipped, a comment after data cut off
  // (what is left may be blank; it is still a data line).
  bool nextData(std::string_view& line) {
    while (next(line)) {
      if (line.front() == '%') continue;
      line = line.substr(0, line.find('%'));
      return true;
    }
    return false;
  }

  std::uint64_t number() const { return number_; }

private:
  std::string_view rest_;
  const CancelCallbackRef* cancel_;
  std::uint64_t sinceCancelPoll_ = 0;
  std::uint64_t number_ = 0;
};

std::string lineText(std::uint64_t line) { return std::to_string(line); }

[[noreturn]] void inconsistent(const std::string& path) { throw CsvException(formatMessageArgs(35, path)); }

// A NUL byte would end the text of a number early: strtod would read "1"
// from "1\0junk". The whole text is checked once, before any parsing.
void refuseNulBytes(std::string_view text, const std::string& path) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return;
  LineReader lines(text.substr(0, at + 1));
  std::string_view line;
  const char* start = text.data();
  while (lines.next(line)) start = line.data();
  // The line holding the NUL is never empty, so it was the last one returned.
  const std::uint64_t column = static_cast<std::uint64_t>(text.data() + at - start) + 1;
  // The catalogue's wrong-value text, its line part naming the column too.
  throw CsvException(
      formatMessageArgs(36, path, lineText(lines.number()) + ", column " + lineText(column) + ": a NUL byte"));
}

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A double as strtod reads it; trailing blanks allowed, nothing else.
// from_chars reads the common decimal forms fast and rounds as strtod does;
// everything else (signs, hexadecimal, inf, ranges) goes through strtod.
double readDouble(std::string_view text, const std::string& path, std::uint64_t line) {
  text = trimTrailingBlanks(text);
  double v = 0;
  if (!text.empty() && text.front() != '+') {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(v)) return v;
  }
  const std::string copy(text);
  const char* begin = copy.c_str();
  char* end = nullptr;
  errno = 0;
  v = std::strtod(begin, &end);
  // "nan" is no amplitude and would play as silence; "inf" would play as
  // full scale: both are refused with their line, like a number too large.
  if (end == begin || *end != '\0' || std::isnan(v)) throw CsvException(formatMessageArgs(36, path, lineText(line)));
  if (std::isinf(v)) throw CsvException(formatMessageArgs(37, path, lineText(line)));
  return v;
}

// An integer cell as strtoll reads it with automatic base.
long long readInteger(std::string_view text, const std::string& path, std::uint64_t line) {
  const std::string copy(text);
  const char* begin = copy.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 0);
  if (end == begin || *end != '\0') throw CsvException(formatMessageArgs(36, path, lineText(line)));
  if (errno == ERANGE) throw CsvException(formatMessageArgs(37, path, lineText(line)));
  return v;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads format 0 cells, each starting at a non-separator: the common forms
// in place with from_chars, the rest through the strtod/strtoll rules.
class PlainCellReader {
public:
  PlainCellReader(const std::string& path, bool integers, std::uint32_t deviceType)
      : path_(path), integers_(integers), vornik_(decodeFamilyOf(deviceType) == DecodeFamily::vornik) {}

  // The cell at p into sample and marker; returns where the cell ends.
  // row is the (1-based) line number its messages give.
  const char* read(const char* p, const char* end, std::uint64_t row, double& sample, std::uint8_t& marker) const {
    if (!integers_) {
      marker = 0;
      if (*p != '+') {
        const auto [stop, ec] = std::from_chars(p, end, sample);
        // Separators end a number, so a read stopping at one read the cell.
        if (ec == std::errc() && (stop == end || plainSeparator(*stop)) && std::isfinite(sample)) return stop;
      }
      const char* e = cellEnd(p, end, plainSeparator);
      sample = readDouble({p, static_cast<std::size_t>(e - p)}, path_, row);
      return e;
    }
    long long v = 0;
    const char* e = fastInteger(p, end, v);
    if (!e) {
      e = cellEnd(p, end, plainSeparator);
      v = readInteger({p, static_cast<std::size_t>(e - p)}, path_, row);
    }
    const long long top = vornik_ ? 0xFFFF : 0x3FFFF;
    if (v < 0 || v > top) throw CsvException(formatMessageArgs(37, path_, lineText(row)));
    const auto word = static_cast<std::uint32_t>(v);
    sample = vornik_ ? decodeSampleMasked(static_cast<std::uint16_t>(word)) : decodeSampleShifted(word);
    marker = sampleMarkerBits(word);
    return e;
  }

private:
  // Plain decimal and "0x" hexadecimal words; null for anything strtoll
  // should judge (octal, signs, blanks, overflow, junk).
  static const char* fastInteger(const char* p, const char* end, long long& v) {
    int base = 10;
    const char* digits = p;
    if (*p == '0') {
      if (p + 1 == end || plainSeparator(p[1])) {
        v = 0;
        return p + 1;
      }
      if ((p[1] != 'x' && p[1] != 'X') || p + 2 == end || !isHexDigit(p[2])) return nullptr;
      base = 16;
      digits = p + 2;
    } else if (!isDigit(*p)) {
      return nullptr;
    }
    const auto [stop, ec] = std::from_chars(digits, end, v, base);
    if (ec != std::errc() || (stop != end && !plainSeparator(*stop))) return nullptr;
    return stop;
  }

  const std::string& path_;
  bool integers_;
  bool vornik_;
};

// The samples of a parse must fit the compiler's sample memory beside what
// the compile holds already: refused with the file's name before they are made.
void checkSampleMemory(const Waveform& waveform, std::uint64_t channels, std::uint64_t length,
                       const TextReadBounds& bounds) {
  try {
    checkWaveformSize("wave file '" + waveform.file->path + "'", channels, length, bounds.heldBefore);
  } catch (const WaveformGeneratorException& e) {
    throw CsvException(e.what());
  }
}

// Before anything of the file is read or hashed: the file limit, and the
// compiler's sample memory for the text and the most samples it can hold
// (one a line of two bytes), beside what the compile holds already.
void refuseBeyondLimit(const std::string& path, const TextReadBounds& bounds) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > maxWaveFileBytes())
    throw CsvException(formatNamedMessage("limit.wavefile", path, size, maxWaveFileBytes()));
  const std::uint64_t needed = size + heldBytes(1, size / 2 + 1);
  const std::uint64_t held = maxHeldSampleBytes();
  if (bounds.heldBefore > held || needed > held - bounds.heldBefore)
    throw CsvException(formatNamedMessage("limit.wavetext", path, size, needed, bounds.heldBefore, held));
}

// Remembers the first line whose amplitude will be limited to full scale.
void noteAmplitude(Waveform::File& file, double value, std::uint64_t line) {
  if (file.lineBeyondFullScale == 0 && !(value >= -1.0 && value <= 1.0)) file.lineBeyondFullScale = line;
}

void ensureChannels(std::uint64_t count, const std::string& path) {
  if (count == 0 || count > maxChannels) inconsistent(path);
}

// One pass over the text: sets the channel count and the file's format,
// columnPerChannel and integerCells; returns the number of data lines.
std::uint64_t scanText(std::string_view text, Waveform& waveform, const TextReadBounds& bounds) {
  Waveform::File& file = *waveform.file;
  std::uint64_t lines = 0;
  std::uint64_t count = 0;
  double previousTime = 1.0;
  std::vector<std::string_view> pieces;
  std::string_view line;
  LineReader reader(text, &bounds.cancel);
  while (reader.next(line)) {
    if (line.front() == '%') {
      if (line.size() > 9 && line.find("% Time (s)") != std::string_view::npos && file.format != formatTimeValue) {
        split(line, timeSeparator, pieces);
        if (pieces.size() >= 3) {
          file.format = formatTimeColumns;
          count = pieces.size() - 1;
        } else {
          file.format = formatTimeValue;
        }
      }
      continue;
    }
    line = line.substr(0, line.find('%'));
    ++lines;
    if (file.format == formatTimeValue) {
      const char* end = line.data() + line.size();
      const double t = readDouble(line.substr(0, static_cast<std::size_t>(cellEnd(line.data(), end, timeSeparator) - line.data())),
                                  file.path, reader.number());
      if (t < 0 && previousTime > 0) ++count;
      previousTime = t;
    } else if (file.format == formatPlain) {
      if (lines == 1) {
        count = 1;
        for (std::size_t i = 0; i < line.size();) {
          if (!plainSeparator(line[i])) {
            ++i;
            continue;
          }
          if (i + 1 != line.size()) ++count;  // a trailing run adds no cell
          while (i < line.size() && plainSeparator(line[i])) ++i;
        }
      }
      if (file.integerCells == 1 && !line.starts_with("0x") &&
          (line.find('.') != std::string_view::npos || line.find('e') != std::string_view::npos))
        file.integerCells = 0;
    }
  }
  std::uint64_t channels;
  // Only a plain table may turn lines into channels; a time table with
  // fewer lines than columns still has its columns.
  if (file.format == formatPlain && lines < count) {
    channels = lines;
    file.columnPerChannel = 0;
  } else {
    channels = count;
    file.columnPerChannel = 1;
  }
  ensureChannels(channels, file.path);
  waveform.signal.channels = static_cast<std::uint16_t>(channels);
  waveform.signal.markerBits.assign(channels, 0);
  waveform.signal.length = 0;
  return lines;
}

// Every cell takes at least one byte, so a table of lines x cells larger
// than the text cannot be whole: some line has another cell count. It is
// then read without storing, to give the error a full read would give first,
// instead of sizing the samples by the first line alone.
bool fitsText(std::uint64_t lines, std::uint64_t cells, std::string_view text) {
  return cells == 0 || lines <= text.size() / cells;
}

// One block per channel, each starting where time turns negative.
void parseTimeBlocks(std::string_view text, std::uint64_t n, Waveform& waveform, const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::uint64_t c = s.channels;
  checkSampleMemory(waveform, 1, n, bounds);
  s.samples.assign(n, 0.0);
  s.markers.assign(n, 0);
  const std::uint64_t length = n / c;
  std::uint64_t channel = 0, sample = 0, i = 0;
  double previous = -1.0;
  std::string_view line;
  LineReader lines(text, &bounds.cancel);
  while (lines.nextData(line)) {
    const std::size_t sep = line.find_first_of(",;\t");
    if (sep == std::string_view::npos) throw CsvException(formatMessageArgs(36, path, lineText(lines.number())));
    const double t = readDouble(line.substr(0, sep), path, lines.number());
    const std::size_t valueStart = static_cast<std::size_t>(
        skipSeparators(line.data() + sep, line.data() + line.size(), timeSeparator) - line.data());
    const double v = readDouble(line.substr(valueStart), path, lines.number());
    if (t < 0 && previous > 0 && i > 0) {
      ++channel;
      sample = 0;
    }
    previous = t;
    if (channel >= c || sample >= length) inconsistent(path);
    s.samples[sample * c + channel] = v;
    noteAmplitude(*waveform.file, v, lines.number());
    ++sample;
    ++i;
  }
}

// The first piece of every line is its time and is not read.
void parseTimeColumns(std::string_view text, std::uint64_t n, Waveform& waveform, const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::uint64_t c = s.channels;
  // Short lines are filled with zeros, but not beyond one sample per byte of
  // text: a wide header over a long column of times would otherwise make
  // memory grow with the square of the file.
  if (!fitsText(n, c, text)) inconsistent(path);
  checkSampleMemory(waveform, c, n, bounds);
  s.samples.assign(n * c, 0.0);
  s.markers.assign(n * c, 0);
  std::vector<std::string_view> pieces;
  std::string_view line;
  LineReader lines(text, &bounds.cancel);
  for (std::uint64_t i = 0; lines.nextData(line); ++i) {
    split(line, timeSeparator, pieces);
    if (pieces.size() > c + 1) inconsistent(path);
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      const double v = readDouble(pieces[k], path, lines.number());
      s.samples[i * c + (k - 1)] = v;
      noteAmplitude(*waveform.file, v, lines.number());
    }
  }
}

// Format 0: every line holds `cells` cells; cell j of data line i is sample
// at(i, j) of channel column(i, j). A wrong cell count is reported before any
// bad value of its line.
// With store false nothing is written: the lines are only checked, for a
// shape that cannot be consistent (see parsePlain).
template <class SampleOf, class ColumnOf>
void parsePlainLines(std::string_view text, std::uint64_t cells, const PlainCellReader& reader, Waveform& waveform,
                     SampleOf sampleOf, ColumnOf columnOf, bool store, const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::uint64_t c = s.channels;
  std::string_view line;
  LineReader lines(text, &bounds.cancel);
  for (std::uint64_t i = 0; lines.nextData(line); ++i) {
    const char* end = line.data() + line.size();
    std::uint64_t j = 0;
    try {
      for (const char* p = skipSeparators(line.data(), end, plainSeparator); p != end;
           p = skipSeparators(p, end, plainSeparator)) {
        if (j == cells) inconsistent(path);
        const std::uint64_t sample = sampleOf(i, j), column = columnOf(i, j);
        double value;
        std::uint8_t marker;
        p = reader.read(p, end, lines.number(), value, marker);
        ++j;
        if (!store) continue;
        const std::uint64_t at = sample * c + column;
        s.samples[at] = value;
        s.markers[at] = marker;
        noteAmplitude(*waveform.file, value, lines.number());
        s.markerBits[column] |= marker;
      }
    } catch (const CsvException&) {
      if (cellCount(line, plainSeparator) != cells) inconsistent(path);
      throw;
    }
    if (j != cells) inconsistent(path);
  }
}

void parsePlain(std::string_view text, std::uint64_t n, Waveform& waveform, std::uint32_t deviceType,
                const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::uint64_t c = s.channels;
  const PlainCellReader reader(waveform.file->path, waveform.file->integerCells != 0, deviceType);
  const auto parseLines = [&](std::uint64_t lines, std::uint64_t cells, auto sampleOf, auto columnOf) {
    const bool store = fitsText(lines, cells, text);
    if (store) {
      checkSampleMemory(waveform, 1, lines * cells, bounds);
      s.samples.assign(lines * cells, 0.0);
      s.markers.assign(lines * cells, 0);
    }
    parsePlainLines(text, cells, reader, waveform, sampleOf, columnOf, store, bounds);
    if (!store) inconsistent(waveform.file->path);
  };
  if (waveform.file->columnPerChannel) {
    parseLines(
        n, c, [](std::uint64_t i, std::uint64_t) { return i; }, [](std::uint64_t, std::uint64_t j) { return j; });
    return;
  }
  // Each line is a channel; the first line fixes the length.
  std::string_view first;
  LineReader(text).nextData(first);
  const std::uint64_t length = cellCount(first, plainSeparator);
  parseLines(
      c, length, [](std::uint64_t, std::uint64_t j) { return j; }, [](std::uint64_t i, std::uint64_t) { return i; });
}

// The whole file in one read; a read error ends the text, as it would end
// a line-by-line read. stamp is the file's state when nothing changed it
// during the read, else invalid.
std::string readFileText(const std::string& path, SourceStamp& stamp, const CancelCallbackRef& cancel) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CsvException(formatMessageArgs(227, path));
  stamp = SourceStamp::ofDescriptor(fd);
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    text.reserve(static_cast<std::size_t>(info.st_size));
  char block[65536];
  for (std::uint64_t blocks = 0;; ++blocks) {
    // A megabyte at a time, a cancel is seen at once.
    if ((blocks & 15) == 0 && cancelRequested(cancel)) {
      ::close(fd);
      throw CompileCancelledException();
    }
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  if (!(SourceStamp::ofDescriptor(fd) == stamp)) stamp = {};
  ::close(fd);
  return text;
}

}  // namespace

void parseWaveformText(std::string_view text, Waveform& waveform, std::uint32_t deviceType,
                       const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  s = Signal();
  waveform.file->lineBeyondFullScale = 0;
  refuseNulBytes(text, waveform.file->path);
  const std::uint64_t n = scanText(text, waveform, bounds);
  switch (waveform.file->format) {
    case formatTimeValue: parseTimeBlocks(text, n, waveform, bounds); break;
    case formatTimeColumns: parseTimeColumns(text, n, waveform, bounds); break;
    default: parsePlain(text, n, waveform, deviceType, bounds); break;
  }
  s.length = s.samples.size() / s.channels;
}

void readWaveformFile(CachedParser& parser, Waveform& waveform, std::uint32_t deviceType,
                      const TextReadBounds& bounds) {
  if (!waveform.file) throw CsvException(formatMessageArgs(227, ""));
  Waveform::File& file = *waveform.file;
  refuseBeyondLimit(file.path, bounds);
  const DecodeFamily family = decodeFamilyOf(deviceType);
  Signal& s = waveform.signal;
  // A hit needs only the digest: hashing streams the file and keeps no
  // copy, and a file unchanged since its entry was stored is not read.
  SourceStamp hashed;
  if (file.digest.empty()) {
    hashed = parser.enabled() ? SourceStamp::of(file.path) : SourceStamp{};
    file.digest = parser.hashFile(file.path);
    if (hashed.valid() && !(SourceStamp::of(file.path) == hashed)) hashed = {};
  }
  if (!file.digest.empty()) {
    CachedSignal cached = parser.load(file.digest, family);
    if (!cached.empty()) {
      const bool beyondFullScale = std::any_of(cached.samples.begin(), cached.samples.end(),
                                               [](double v) { return !(v >= -1.0 && v <= 1.0); });
      s = Signal(std::move(cached.samples), std::move(cached.markers), std::move(cached.markerBits));
      parser.rememberStamp(file.path, file.digest, family, hashed);
      file.lineBeyondFullScale = 0;
      // The cache keeps samples, not lines: the rare file beyond full scale
      // is read again for the line its warning names.
      if (beyondFullScale) {
        Signal cachedSignal = std::move(s);
        try {
          SourceStamp unused;
          parseWaveformText(readFileText(file.path, unused, bounds.cancel), waveform, deviceType, bounds);
        } catch (const CsvException&) {
        }
        s = std::move(cachedSignal);
      }
      return;
    }
  }
  SourceStamp stamp;
  const std::string text = readFileText(file.path, stamp, bounds.cancel);
  // The file may have changed since it was hashed: the entry must describe
  // the bytes parsed.
  if (parser.enabled()) file.digest = parser.hashBytes(text);
  parseWaveformText(text, waveform, deviceType, bounds);
  s.allocate();
  CachedSignal toStore{s.channels, s.markerBits, s.samples, s.markers};
  parser.store(file.path, file.digest, family, toStore, waveform.playConfig, stamp);
}

}  // namespace qorvex::awg
