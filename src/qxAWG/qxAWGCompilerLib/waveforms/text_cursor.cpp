#include "qxAWG/qxAWGCompilerLib/waveforms/text_cursor.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qorvex::awg {

std::size_t FileTextSource::read(char* to, std::size_t room) {
  for (;;) {
    const ssize_t got = ::read(fd_, to, room);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

void FileTextSource::rewind() { (void)::lseek(fd_, 0, SEEK_SET); }

TextCursor::TextCursor(TextSource& source, const CancelCallbackRef* cancel, std::size_t piece)
    : source_(source), cancel_(cancel), piece_(piece == 0 ? 1 : piece) {
  restart();
}

void TextCursor::restart(Sha1* hash) {
  source_.rewind();
  hash_ = hash;
  consumedBefore_ = 0;
  inLine_ = false;
  line_ = 0;
  dataLines_ = 0;
  sinceCancelPoll_ = 0;
  firstNul_ = -1;
  if (source_.inMemory()) {
    const std::string_view text = source_.whole();
    windowStart_ = pos_ = text.data();
    end_ = text.data() + text.size();
    atEnd_ = true;
    if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size()))
      firstNul_ = static_cast<const char*>(nul) - text.data();
    if (hash_) hash_->update(text.data(), text.size());
    return;
  }
  if (buffer_.size() < piece_) buffer_.resize(piece_);
  windowStart_ = pos_ = end_ = buffer_.data();
  atEnd_ = false;
}

void TextCursor::pollCancel() {
  if (cancel_ && cancelRequested(*cancel_)) throw CompileCancelledException();
}

bool TextCursor::refill(const char* keep) {
  if (atEnd_) return false;
  pollCancel();
  if (!keep) keep = end_;
  const auto kept = static_cast<std::size_t>(end_ - keep);
  const auto posOffset = pos_ - keep;
  consumedBefore_ += static_cast<std::uint64_t>(keep - windowStart_);
  if (kept + piece_ > buffer_.size()) {
    // A cell longer than a piece: the window grows to hold it.
    std::vector<char> larger(std::max(kept + piece_, 2 * buffer_.size()));
    std::memcpy(larger.data(), keep, kept);
    buffer_.swap(larger);
  } else if (kept > 0 && keep != buffer_.data()) {
    std::memmove(buffer_.data(), keep, kept);
  }
  windowStart_ = buffer_.data();
  pos_ = windowStart_ + posOffset;
  end_ = windowStart_ + kept;
  const std::size_t got = source_.read(buffer_.data() + kept, buffer_.size() - kept);
  if (got == 0) {
    atEnd_ = true;
    return false;
  }
  if (firstNul_ < 0) {
    if (const void* nul = std::memchr(end_, '\0', got))
      firstNul_ = static_cast<std::int64_t>(consumedBefore_ + kept) + (static_cast<const char*>(nul) - end_);
  }
  if (hash_) hash_->update(end_, got);
  end_ += got;
  return true;
}

void TextCursor::passLineEnd() {
  const char c = *pos_++;
  if (c == '\r' && (pos_ != end_ || refill()) && *pos_ == '\n') ++pos_;
}

bool TextCursor::nextLine() {
  if (inLine_) {
    skipUntil(ByteSet(""));
    inLine_ = false;
    if (pos_ != end_) passLineEnd();
  }
  for (;;) {
    if (pos_ == end_ && !refill()) return false;
    // A million lines take a few tens of milliseconds.
    if ((++sinceCancelPoll_ & 0xFFFF) == 0) pollCancel();
    ++line_;
    if (*pos_ != '\r' && *pos_ != '\n') {
      inLine_ = true;
      return true;
    }
    passLineEnd();
  }
}

bool TextCursor::nextDataLine() {
  while (nextLine()) {
    if (*pos_ == '%') continue;
    ++dataLines_;
    return true;
  }
  return false;
}

void TextCursor::skipWhile(const ByteSet& set) {
  for (;;) {
    while (pos_ != end_ && set(*pos_)) ++pos_;
    if (pos_ != end_ || !refill()) return;
  }
}

void TextCursor::skipUntil(const ByteSet& stop) {
  for (;;) {
    while (pos_ != end_ && !stop(*pos_) && *pos_ != '\r' && *pos_ != '\n') ++pos_;
    if (pos_ != end_ || !refill()) return;
  }
}

std::string_view TextCursor::take(const ByteSet& stop) {
  const char* start = pos_;
  for (;;) {
    while (pos_ != end_ && !stop(*pos_) && *pos_ != '\r' && *pos_ != '\n') ++pos_;
    if (pos_ != end_) break;
    const auto length = pos_ - start;
    const bool more = refill(start);
    start = pos_ - length;
    if (!more) break;
  }
  return {start, static_cast<std::size_t>(pos_ - start)};
}

void TextCursor::locate(std::uint64_t offset, std::uint64_t& line, std::uint64_t& column) {
  restart();
  line = 1;
  std::uint64_t lineStart = 0;
  bool afterReturn = false;
  for (std::uint64_t i = 0; i < offset; ++i) {
    if (pos_ == end_ && !refill()) break;
    const char c = *pos_++;
    if (c == '\n' && afterReturn) {
      lineStart = i + 1;  // the second byte of one line end
      afterReturn = false;
    } else if (c == '\r' || c == '\n') {
      ++line;
      lineStart = i + 1;
      afterReturn = c == '\r';
    } else {
      afterReturn = false;
    }
  }
  column = offset - lineStart + 1;
}

void TextCursor::drain() {
  pos_ = end_;
  while (refill()) pos_ = end_;
}

}  // namespace qorvex::awg
