#pragma once
// The CSV writer's output buffer over a file stream: fields are formatted
// straight into it, and it reaches the stream in whole blocks (one write
// each), so no field pays the stream's per-call machinery. The buffer is
// taken when first written and given back when the file closes.
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

namespace qorvex::detail {

class CsvOutput {
public:
  CsvOutput(std::ostream& target, std::size_t blockSize) : target_(target), blockSize_(blockSize) {}
  CsvOutput(const CsvOutput&) = delete;
  CsvOutput& operator=(const CsvOutput&) = delete;

  // Where to write at least `size` bytes (at most the block size); finish
  // with advance().
  char* room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) < size) makeRoom();
    return cursor_;
  }
  void advance(char* to) noexcept { cursor_ = to; }

  void put(char c) {
    *room(1) = c;
    ++cursor_;
  }
  void put(std::string_view text) {
    if (text.empty()) return;
    if (static_cast<std::size_t>(end_ - cursor_) < text.size()) {
      putLong(text);
      return;
    }
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }

  // Hands what is buffered to the stream; a short write marks it bad, which
  // the writer's checks report.
  void flush();
  // Flushes and gives the buffer back (the file closes).
  void release();
  // Forgets what is buffered (the file is discarded).
  void drop() noexcept;
  std::size_t pending() const noexcept { return static_cast<std::size_t>(cursor_ - buffer_.get()); }

  // The precision of doubles, as an ostream's.
  int precision() const noexcept { return precision_; }
  int precision(int value) noexcept {
    const int previous = precision_;
    precision_ = value;
    return previous;
  }

private:
  void makeRoom();
  void putLong(std::string_view text);

  std::ostream& target_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> buffer_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  int precision_ = 6;
};

}  // namespace qorvex::detail
