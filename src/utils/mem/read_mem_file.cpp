#include "utils/mem/read_mem_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace qorvex {
namespace {

constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kMaxToken = 4096;  // a token of this many characters is refused

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isHex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hexValue(char c) noexcept {
  return (c >= '0' && c <= '9') ? unsigned(c - '0') : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10) : unsigned(c - 'A' + 10);
}

enum class State { between, commentStart, lineComment, blockComment, address, data };

class MemReader {
public:
  MemReader(unsigned char* buffer, unsigned size, int* extent) : buffer_(buffer), size_(buffer ? size : 0), extent_(extent) {}

  // Feeds one character; returns a result code other than QX_SUCCESS to stop.
  int feed(char c) {
    switch (state_) {
      case State::between:
        return between(c);
      case State::commentStart:
        if (c == '/') state_ = State::lineComment;
        else if (c == '*') { state_ = State::blockComment; afterStar_ = true; }
        else return QX_ERROR_COMMAND;
        return QX_SUCCESS;
      case State::lineComment:
        if (c == '\n') state_ = State::between;
        return QX_SUCCESS;
      case State::blockComment:
        if (c == '/' && afterStar_) state_ = State::between;
        afterStar_ = c == '*';
        return QX_SUCCESS;
      case State::address:
      case State::data:
        if (isHex(c)) {
          if (token_.size() + 1 >= kMaxToken) return QX_ERROR_LENGTH;
          token_ += c;
          return QX_SUCCESS;
        }
        if (isSpace(c)) return endToken();
        if (c == '/') {
          if (const int rc = endToken(); rc != QX_SUCCESS) return rc;
          return between(c);
        }
        return QX_ERROR_COMMAND;
    }
    return QX_ERROR_COMMAND;
  }

  int finish() {
    if (state_ == State::address || state_ == State::data) return endToken();
    if (state_ == State::commentStart) return QX_ERROR_COMMAND;
    return QX_SUCCESS;
  }

private:
  int between(char c) {
    if (isSpace(c)) return QX_SUCCESS;
    if (c == '/') { state_ = State::commentStart; return QX_SUCCESS; }
    if (c == '@') { state_ = State::address; token_.clear(); return QX_SUCCESS; }
    if (isHex(c)) { state_ = State::data; token_.assign(1, c); return QX_SUCCESS; }
    return QX_ERROR_COMMAND;
  }

  int endToken() {
    const State kind = state_;
    state_ = State::between;
    if (kind == State::address) {
      std::uint64_t value = 0;
      for (char c : token_) value = std::min<std::uint64_t>(value * 16 + hexValue(c), UINT32_MAX);
      position_ = value;
      return QX_SUCCESS;
    }
    std::size_t i = 0;
    if (token_.size() % 2 == 1) {
      if (const int rc = store(static_cast<unsigned char>(hexValue(token_[0]))); rc != QX_SUCCESS) return rc;
      i = 1;
    }
    for (; i + 1 < token_.size(); i += 2) {
      if (const int rc = store(static_cast<unsigned char>(hexValue(token_[i]) * 16 + hexValue(token_[i + 1])));
          rc != QX_SUCCESS)
        return rc;
    }
    return QX_SUCCESS;
  }

  int store(unsigned char byte) {
    if (position_ >= size_) return QX_ERROR_LENGTH;
    buffer_[position_++] = byte;
    if (extent_ && static_cast<std::uint64_t>(*extent_) < position_) *extent_ = static_cast<int>(position_);
    return QX_SUCCESS;
  }

  unsigned char* buffer_;
  std::uint64_t size_;
  int* extent_;
  State state_ = State::between;
  bool afterStar_ = false;
  std::string token_;
  std::uint64_t position_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

}  // namespace

int writeBuffer(const char* fileName, unsigned char* buffer, unsigned size, int* extent) {
  if (extent) *extent = 0;
  if (buffer && size > 0) std::memset(buffer, 0, size);
  if (!fileName) return QX_ERROR_FILE;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
  if (!file) return QX_ERROR_FILE;
  MemReader reader(buffer, size, extent);
  char block[kBlockSize];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, file.get());
    for (std::size_t i = 0; i < n; ++i)
      if (const int rc = reader.feed(block[i]); rc != QX_SUCCESS) return rc;
    if (n < sizeof block) {
      if (std::ferror(file.get())) return QX_ERROR_FILE;  // e.g. a directory
      break;
    }
  }
  return reader.finish();
}

}  // namespace qorvex
