#pragma once
// A forward reader of a waveform text file, line by line and cell by cell,
// that holds no more of the text than one piece of the file and the cell
// being read: the text of a large table never needs to be in memory whole.
// The text is either already in memory (handed out without a copy) or read
// from a file in pieces, and can be read again from its start for another
// pass.
//
// Lines end at a line feed, a carriage return or both together, so files from
// any system read alike; lineNumber() is the 1-based number of the current
// line as an editor shows it (empty lines counted).
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/sha1_digest.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qorvex::awg {

// One byte lookup per character: the scanners visit every byte of the file.
class ByteSet {
public:
  constexpr explicit ByteSet(std::string_view chars) {
    for (const char c : chars) is_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool operator()(char c) const { return is_[static_cast<unsigned char>(c)]; }

private:
  std::array<bool, 256> is_{};
};

// Where the bytes come from.
class TextSource {
public:
  virtual ~TextSource() = default;
  // Whether the text is in memory already (whole() then gives it).
  virtual bool inMemory() const { return false; }
  virtual std::string_view whole() const { return {}; }
  // Up to `room` further bytes into `to`; 0 at the end.
  virtual std::size_t read(char* to, std::size_t room) = 0;
  // Back to the first byte.
  virtual void rewind() = 0;
};

class MemoryTextSource final : public TextSource {
public:
  explicit MemoryTextSource(std::string_view text) : text_(text) {}
  bool inMemory() const override { return true; }
  std::string_view whole() const override { return text_; }
  std::size_t read(char*, std::size_t) override { return 0; }
  void rewind() override {}

private:
  std::string_view text_;
};

// An open file, read from its start; the descriptor stays the caller's. A
// read error ends the text, as the end of the file does.
class FileTextSource final : public TextSource {
public:
  explicit FileTextSource(int fd) : fd_(fd) {}
  std::size_t read(char* to, std::size_t room) override;
  void rewind() override;

private:
  int fd_;
};

class TextCursor {
public:
  // The piece of a file read at a time (the window grows only for a cell
  // longer than that). cancel is polled at each piece and every 65536 lines.
  static constexpr std::size_t pieceBytes = std::size_t{1} << 20;

  TextCursor(TextSource& source, const CancelCallbackRef* cancel, std::size_t piece = pieceBytes);

  // Starts again at the first byte; line numbers, counts and the NUL found
  // start afresh. With `hash`, every byte read from now on is hashed into it.
  void restart(Sha1* hash = nullptr);

  // To the first byte of the next non-empty line, leaving what is left of
  // the current one unread; false at the end of the text.
  bool nextLine();
  // The same, skipping comment lines (first byte '%'); the line's data ends
  // at a '%' (see atDataEnd).
  bool nextDataLine();

  // The next byte of the line, or -1 at its end (or the text's).
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    const char c = *pos_;
    return c == '\r' || c == '\n' ? -1 : static_cast<unsigned char>(c);
  }
  void advance() { ++pos_; }
  bool atLineEnd() { return peek() < 0; }
  bool atDataEnd() {
    const int c = peek();
    return c < 0 || c == '%';
  }

  // Passes the bytes of `set` in the line.
  void skipWhile(const ByteSet& set);
  // Passes bytes of the line up to one of `stop` (or the line's end).
  void skipUntil(const ByteSet& stop);
  // The bytes of the line up to one of `stop` (or the line's end), passed;
  // valid until the cursor moves on.
  std::string_view take(const ByteSet& stop);

  std::uint64_t lineNumber() const { return line_; }
  std::uint64_t dataLines() const { return dataLines_; }
  // Bytes passed or read ahead so far; the text's size once at its end.
  std::uint64_t bytesRead() const { return consumedBefore_ + static_cast<std::uint64_t>(end_ - windowStart_); }
  // Reads the rest of the text (to find a NUL byte or to finish a hash).
  void drain();
  // Offset of the first NUL byte read so far, or -1.
  std::int64_t firstNul() const { return firstNul_; }
  // Reads the text again from its start up to `offset`: the number of the
  // line that holds that byte and the byte's 1-based column in it.
  void locate(std::uint64_t offset, std::uint64_t& line, std::uint64_t& column);

private:
  // Fetches more text after end_, keeping [keep, end_); false at the end.
  bool refill(const char* keep = nullptr);
  void passLineEnd();
  void pollCancel();

  TextSource& source_;
  const CancelCallbackRef* cancel_;
  std::size_t piece_;
  std::vector<char> buffer_;
  const char* windowStart_ = nullptr;  // the window's first byte, at offset consumedBefore_
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::uint64_t consumedBefore_ = 0;
  bool atEnd_ = false;
  bool inLine_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t dataLines_ = 0;
  std::uint64_t sinceCancelPoll_ = 0;
  std::int64_t firstNul_ = -1;
  Sha1* hash_ = nullptr;
};

}  // namespace qorvex::awg
