#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/open_regular_file.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_input_limits.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/sha1_digest.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/text_cursor.hpp"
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
#include <optional>
#include <string>
#include <vector>

namespace qorvex::awg {

namespace {

constexpr std::uint64_t maxChannels = 0xFFFF;

enum Format : std::uint32_t { formatPlain = 0, formatTimeValue = 1, formatTimeColumns = 2 };

constexpr ByteSet plainSeparator(",; \t");
constexpr ByteSet timeSeparator(",;\t");
// Where a cell ends: at a separator or where the line's data ends.
constexpr ByteSet plainCellStop(",; \t%");
constexpr ByteSet timeCellStop(",;\t%");
constexpr ByteSet dataStop("%");

const char* cellEnd(const char* p, const char* end, const ByteSet& separator) {
  while (p != end && !separator(*p)) ++p;
  return p;
}

// The cells left in the line's data, passed without being read.
std::uint64_t countCells(TextCursor& cursor, const ByteSet& separator, const ByteSet& stop) {
  std::uint64_t count = 0;
  for (;;) {
    cursor.skipWhile(separator);
    if (cursor.atDataEnd()) return count;
    cursor.skipUntil(stop);
    ++count;
  }
}

std::string lineText(std::uint64_t line) { return std::to_string(line); }

[[noreturn]] void inconsistent(const std::string& path) { throw CsvException(formatMessageArgs(35, path)); }

// A NUL byte would end the text of a number early: strtod would read "1"
// from "1\0junk". A text holding one is refused before any other error.
[[noreturn]] void refuseNulByte(TextCursor& cursor, const std::string& path) {
  std::uint64_t line = 0, column = 0;
  cursor.locate(static_cast<std::uint64_t>(cursor.firstNul()), line, column);
  // The catalogue's wrong-value text, its line part naming the column too.
  throw CsvException(formatMessageArgs(36, path, lineText(line) + ", column " + lineText(column) + ": a NUL byte"));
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

// What the first pass learns of the text besides the file's format.
struct TextShape {
  std::uint64_t dataLines = 0;
  std::uint64_t firstLineCells = 0;  // cells of the first data line
  std::uint64_t bytes = 0;
};

// A comment line, passed: its cells (by the time separators, its '%' and
// all) and whether it holds the header of a time table.
struct CommentLine {
  std::uint64_t cells = 0;
  bool timeHeader = false;
};

CommentLine readCommentLine(TextCursor& cursor) {
  // '%' is the pattern's only '%' and its first byte: a mismatch restarts
  // the match there or before it.
  static constexpr std::string_view pattern = "% Time (s)";
  CommentLine comment;
  std::size_t matched = 0;
  bool inCell = false;
  for (int c; (c = cursor.peek()) >= 0; cursor.advance()) {
    const char ch = static_cast<char>(c);
    if (timeSeparator(ch)) {
      inCell = false;
    } else if (!inCell) {
      inCell = true;
      ++comment.cells;
    }
    if (comment.timeHeader) continue;
    if (ch == pattern[matched]) {
      comment.timeHeader = ++matched == pattern.size();
    } else {
      matched = ch == '%' ? 1 : 0;
    }
  }
  return comment;
}

// The data of a plain table's line, passed: whether its cells may be
// integers (it starts with "0x" or has no '.' or 'e'), and, for the first
// line, its cells and the columns it gives (one more than its runs of
// separators, but for a run that starts at the data's last byte).
struct PlainLine {
  bool mayBeIntegers = true;
  std::uint64_t cells = 0;
  std::uint64_t columns = 1;
};

PlainLine readPlainLine(TextCursor& cursor) {
  PlainLine result;
  char first = 0, second = 0;
  bool dotOrE = false, previousSeparator = false, runStartPending = false;
  std::uint64_t i = 0;
  for (int c; (c = cursor.peek()) >= 0 && c != '%'; cursor.advance(), ++i) {
    const char ch = static_cast<char>(c);
    if (i == 0) first = ch;
    if (i == 1) second = ch;
    if (ch == '.' || ch == 'e') dotOrE = true;
    if (runStartPending) {
      ++result.columns;
      runStartPending = false;
    }
    const bool separator = plainSeparator(ch);
    if (separator && (i == 0 || !previousSeparator)) runStartPending = true;
    if (!separator && (i == 0 || previousSeparator)) ++result.cells;
    previousSeparator = separator;
  }
  result.mayBeIntegers = (i >= 2 && first == '0' && second == 'x') || !dotOrE;
  return result;
}

// The text of a warning when a plain table's channels are not the values of
// its first data line: blanks or separators around those values count as
// columns, and a table with fewer data lines than columns is read one
// channel a line. Either is what the file format says, and seldom what its
// writer meant. Empty when neither applies.
std::string layoutNote(const std::string& path, std::uint64_t values, std::uint64_t columns,
                       std::uint64_t linesAsChannels) {
  std::string note;
  if (columns != values)
    note = "its first data line holds " + std::to_string(values) + " value(s) but " + std::to_string(columns) +
           " columns (a blank or separator before the first or after the last value makes a column)";
  if (linesAsChannels != 0)
    note += std::string(note.empty() ? "" : "; ") + "with fewer data lines (" + std::to_string(linesAsChannels) +
            ") than columns, each line is read as one channel";
  return note.empty() ? note : "CSV file '" + path + "': " + note;
}

// The first pass over the text: sets the channel count and the file's
// format, columnPerChannel and integerCells. A NUL byte anywhere is refused
// before any other fault of the text.
TextShape scanText(TextCursor& cursor, Waveform& waveform) {
  Waveform::File& file = *waveform.file;
  const Waveform::File before = file;
  const auto refuseNul = [&] {
    if (cursor.firstNul() < 0) return;
    file.format = before.format;
    file.columnPerChannel = before.columnPerChannel;
    file.integerCells = before.integerCells;
    refuseNulByte(cursor, file.path);
  };
  TextShape shape;
  std::uint64_t count = 0;
  double previousTime = 1.0;
  try {
    while (cursor.nextLine()) {
      if (cursor.peek() == '%') {
        if (file.format != formatTimeValue) {
          const CommentLine comment = readCommentLine(cursor);
          if (comment.timeHeader) {
            if (comment.cells >= 3) {
              file.format = formatTimeColumns;
              count = comment.cells - 1;
            } else {
              file.format = formatTimeValue;
            }
          }
        }
        continue;
      }
      ++shape.dataLines;
      if (file.format == formatTimeValue) {
        const double t = readDouble(cursor.take(timeCellStop), file.path, cursor.lineNumber());
        if (t < 0 && previousTime > 0) ++count;
        previousTime = t;
      } else if (file.format == formatPlain && (shape.dataLines == 1 || file.integerCells == 1)) {
        const PlainLine line = readPlainLine(cursor);
        if (shape.dataLines == 1) {
          count = line.columns;
          shape.firstLineCells = line.cells;
        }
        if (!line.mayBeIntegers) file.integerCells = 0;
      }
    }
  } catch (const CsvException&) {
    cursor.drain();
    refuseNul();
    throw;
  }
  refuseNul();
  shape.bytes = cursor.bytesRead();
  std::uint64_t channels;
  // Only a plain table may turn lines into channels; a time table with
  // fewer lines than columns still has its columns.
  if (file.format == formatPlain && shape.dataLines < count) {
    channels = shape.dataLines;
    file.columnPerChannel = 0;
  } else {
    channels = count;
    file.columnPerChannel = 1;
  }
  if (file.format == formatPlain)
    file.layoutNote = layoutNote(file.path, shape.firstLineCells, count, file.columnPerChannel ? 0 : channels);
  ensureChannels(channels, file.path);
  waveform.signal.channels = static_cast<std::uint16_t>(channels);
  waveform.signal.markerBits.assign(channels, 0);
  waveform.signal.length = 0;
  return shape;
}

// Every cell takes at least one byte, so a table of lines x cells larger
// than the text cannot be whole: some line has another cell count. It is
// then read without storing, to give the error a full read would give first,
// instead of sizing the samples by the first line alone.
bool fitsText(std::uint64_t lines, std::uint64_t cells, std::uint64_t textBytes) {
  return cells == 0 || lines <= textBytes / cells;
}

// One block per channel, each starting where time turns negative.
void parseTimeBlocks(TextCursor& cursor, std::uint64_t n, Waveform& waveform, const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::uint64_t c = s.channels;
  checkSampleMemory(waveform, 1, n, bounds);
  s.samples.assign(n, 0.0);
  s.markers.assign(n, 0);
  const std::uint64_t length = n / c;
  std::uint64_t channel = 0, sample = 0, i = 0;
  double previous = -1.0;
  while (cursor.nextDataLine()) {
    const double t = [&] {
      const std::string_view time = cursor.take(timeCellStop);
      if (cursor.atDataEnd()) throw CsvException(formatMessageArgs(36, path, lineText(cursor.lineNumber())));
      return readDouble(time, path, cursor.lineNumber());
    }();
    cursor.skipWhile(timeSeparator);
    const double v = readDouble(cursor.take(dataStop), path, cursor.lineNumber());
    if (t < 0 && previous > 0 && i > 0) {
      ++channel;
      sample = 0;
    }
    previous = t;
    if (channel >= c || sample >= length) inconsistent(path);
    s.samples[sample * c + channel] = v;
    noteAmplitude(*waveform.file, v, cursor.lineNumber());
    ++sample;
    ++i;
  }
}

// The first cell of every line is its time and is not read.
void parseTimeColumns(TextCursor& cursor, const TextShape& shape, Waveform& waveform, const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::uint64_t c = s.channels;
  const std::uint64_t n = shape.dataLines;
  // Short lines are filled with zeros, but not beyond one sample per byte of
  // text: a wide header over a long column of times would otherwise make
  // memory grow with the square of the file.
  if (!fitsText(n, c, shape.bytes)) inconsistent(path);
  checkSampleMemory(waveform, c, n, bounds);
  s.samples.assign(n * c, 0.0);
  s.markers.assign(n * c, 0);
  for (std::uint64_t i = 0; cursor.nextDataLine(); ++i) {
    if (i >= n) inconsistent(path);
    std::uint64_t k = 0;  // cells passed
    for (;; ++k) {
      cursor.skipWhile(timeSeparator);
      if (cursor.atDataEnd()) break;
      // More cells than columns make the line wrong, whatever its values.
      if (k > c) inconsistent(path);
      if (k == 0) {
        cursor.skipUntil(timeCellStop);
        continue;
      }
      double v;
      try {
        v = readDouble(cursor.take(timeCellStop), path, cursor.lineNumber());
      } catch (const CsvException&) {
        if (k + 1 + countCells(cursor, timeSeparator, timeCellStop) > c + 1) inconsistent(path);
        throw;
      }
      s.samples[i * c + (k - 1)] = v;
      noteAmplitude(*waveform.file, v, cursor.lineNumber());
    }
  }
}

// Format 0: every line holds `cells` cells; cell j of data line i (of
// `lines`) is sample at(i, j) of channel column(i, j). A wrong cell count is
// reported before any bad value of its line.
// With store false nothing is written: the lines are only checked, for a
// shape that cannot be consistent (see parsePlain).
template <class SampleOf, class ColumnOf>
void parsePlainLines(TextCursor& cursor, std::uint64_t lines, std::uint64_t cells, const PlainCellReader& reader,
                     Waveform& waveform, SampleOf sampleOf, ColumnOf columnOf, bool store) {
  Signal& s = waveform.signal;
  const std::string& path = waveform.file->path;
  const std::uint64_t c = s.channels;
  for (std::uint64_t i = 0; cursor.nextDataLine(); ++i) {
    std::uint64_t j = 0;      // cells read
    std::uint64_t taken = 0;  // cells passed
    try {
      for (;;) {
        cursor.skipWhile(plainSeparator);
        if (cursor.atDataEnd()) break;
        if (j == cells) inconsistent(path);
        const std::uint64_t sample = sampleOf(i, j), column = columnOf(i, j);
        double value;
        std::uint8_t marker;
        const std::string_view cell = cursor.take(plainCellStop);
        ++taken;
        reader.read(cell.data(), cell.data() + cell.size(), cursor.lineNumber(), value, marker);
        ++j;
        if (!store) continue;
        // The text changed since its first pass.
        if (i >= lines) inconsistent(path);
        const std::uint64_t at = sample * c + column;
        s.samples[at] = value;
        s.markers[at] = marker;
        noteAmplitude(*waveform.file, value, cursor.lineNumber());
        s.markerBits[column] |= marker;
      }
    } catch (const CsvException&) {
      if (taken + countCells(cursor, plainSeparator, plainCellStop) != cells) inconsistent(path);
      throw;
    }
    if (j != cells) inconsistent(path);
  }
}

void parsePlain(TextCursor& cursor, const TextShape& shape, Waveform& waveform, std::uint32_t deviceType,
                const TextReadBounds& bounds) {
  Signal& s = waveform.signal;
  const std::uint64_t c = s.channels;
  const PlainCellReader reader(waveform.file->path, waveform.file->integerCells != 0, deviceType);
  const auto parseLines = [&](std::uint64_t lines, std::uint64_t cells, auto sampleOf, auto columnOf) {
    const bool store = fitsText(lines, cells, shape.bytes);
    if (store) {
      checkSampleMemory(waveform, 1, lines * cells, bounds);
      s.samples.assign(lines * cells, 0.0);
      s.markers.assign(lines * cells, 0);
    }
    parsePlainLines(cursor, lines, cells, reader, waveform, sampleOf, columnOf, store);
    if (!store) inconsistent(waveform.file->path);
  };
  if (waveform.file->columnPerChannel) {
    parseLines(
        shape.dataLines, c, [](std::uint64_t i, std::uint64_t) { return i; },
        [](std::uint64_t, std::uint64_t j) { return j; });
    return;
  }
  // Each line is a channel; the first line fixes the length.
  parseLines(
      c, shape.firstLineCells, [](std::uint64_t, std::uint64_t j) { return j; },
      [](std::uint64_t i, std::uint64_t) { return i; });
}

// Two passes over the text: its shape, then its samples. With `hash`, the
// bytes of the second pass (those the samples come from) are hashed.
void parseText(TextCursor& cursor, Waveform& waveform, std::uint32_t deviceType, const TextReadBounds& bounds,
               Sha1* hash = nullptr) {
  Signal& s = waveform.signal;
  s = Signal();
  waveform.file->lineBeyondFullScale = 0;
  waveform.file->layoutNote.clear();
  cursor.restart();
  const TextShape shape = scanText(cursor, waveform);
  cursor.restart(hash);
  switch (waveform.file->format) {
    case formatTimeValue: parseTimeBlocks(cursor, shape.dataLines, waveform, bounds); break;
    case formatTimeColumns: parseTimeColumns(cursor, shape, waveform, bounds); break;
    default: parsePlain(cursor, shape, waveform, deviceType, bounds); break;
  }
  // A file written to between the passes is not what its shape says.
  cursor.drain();
  if (cursor.dataLines() != shape.dataLines || cursor.bytesRead() != shape.bytes) inconsistent(waveform.file->path);
  s.length = s.samples.size() / s.channels;
}

class OpenFile {
public:
  explicit OpenFile(const std::string& path) : fd_(openRegularFile(path.c_str())) {
    if (fd_ < 0) throw CsvException(formatMessageArgs(227, path));
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

// Parses the file in pieces; stamp is the file's state when nothing changed
// it during the read, else invalid.
void parseFile(const std::string& path, Waveform& waveform, std::uint32_t deviceType, const TextReadBounds& bounds,
               Sha1* hash, SourceStamp& stamp) {
  const OpenFile file(path);
  stamp = SourceStamp::ofDescriptor(file.fd());
  FileTextSource source(file.fd());
  TextCursor cursor(source, &bounds.cancel, bounds.pieceBytes);
  parseText(cursor, waveform, deviceType, bounds, hash);
  if (!(SourceStamp::ofDescriptor(file.fd()) == stamp)) stamp = {};
}

// The layout note of a file whose samples came from the parse cache: its
// first data line against the channels the parse found. A time table has
// none.
std::string cachedLayoutNote(const std::string& path, std::uint64_t channels, const TextReadBounds& bounds) {
  const OpenFile file(path);
  FileTextSource source(file.fd());
  TextCursor cursor(source, &bounds.cancel, bounds.pieceBytes);
  while (cursor.nextLine()) {
    if (cursor.peek() == '%') {
      if (readCommentLine(cursor).timeHeader) return {};
      continue;
    }
    const PlainLine line = readPlainLine(cursor);
    return layoutNote(path, line.cells, line.columns, channels < line.columns ? channels : 0);
  }
  return {};
}

}  // namespace

void parseWaveformText(std::string_view text, Waveform& waveform, std::uint32_t deviceType,
                       const TextReadBounds& bounds) {
  MemoryTextSource source(text);
  TextCursor cursor(source, &bounds.cancel);
  parseText(cursor, waveform, deviceType, bounds);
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
      try {
        file.layoutNote = cachedLayoutNote(file.path, s.channels, bounds);
      } catch (const CsvException&) {
        file.layoutNote.clear();  // the samples came from the cache all the same
      }
      // The cache keeps samples, not lines: the rare file beyond full scale
      // is read again for the line its warning names.
      if (beyondFullScale) {
        Signal cachedSignal = std::move(s);
        try {
          SourceStamp unused;
          parseFile(file.path, waveform, deviceType, bounds, nullptr, unused);
        } catch (const CsvException&) {
        }
        s = std::move(cachedSignal);
      }
      return;
    }
  }
  SourceStamp stamp;
  std::optional<Sha1> hash;
  if (parser.enabled()) hash.emplace();
  parseFile(file.path, waveform, deviceType, bounds, hash ? &*hash : nullptr, stamp);
  // The file may have changed since it was hashed: the entry must describe
  // the bytes parsed.
  if (hash) {
    const auto words = hash->finish();
    file.digest.assign(words.begin(), words.end());
  }
  s.allocate();
  CachedSignal toStore{s.channels, s.markerBits, s.samples, s.markers};
  parser.store(file.path, file.digest, family, toStore, waveform.playConfig, stamp);
}

}  // namespace qorvex::awg
