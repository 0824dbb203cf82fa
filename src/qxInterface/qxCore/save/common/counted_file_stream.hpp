#pragma once
// An output file stream that knows its own write position: the bytes handed
// to the file plus those still in its buffer, counted as they pass. Asking a
// std::ofstream (tellp) costs a system call each time, which the result
// writers did once per line. A failed write keeps its errno for the message.
#include <cstddef>
#include <cstdint>
#include <ios>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace qorvex {

class CountedFileBuf : public std::streambuf {
public:
  static constexpr std::size_t kBufferSize = 1 << 16;

  CountedFileBuf();
  ~CountedFileBuf() override;
  CountedFileBuf(const CountedFileBuf&) = delete;
  CountedFileBuf& operator=(const CountedFileBuf&) = delete;

  // Creates or opens `path`, truncating or appending (std::ios::app or
  // std::ios::trunc in `mode`); false with errno set when it cannot.
  bool open(const std::string& path, std::ios::openmode mode);
  bool isOpen() const noexcept { return fd_ >= 0; }
  // Writes out the buffer, syncs and closes; false when a write, the sync or
  // the close failed.
  bool close();
  // Closes without writing out what the buffer still holds.
  void abandon() noexcept;
  // The file's size as written so far (an appended file's earlier bytes included).
  std::uint64_t position() const noexcept {
    return handedOver_ + static_cast<std::uint64_t>(pptr() - pbase());
  }
  // The errno of the first failed write, or 0.
  int error() const noexcept { return error_; }

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;
  pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;

private:
  bool writeOut(const char* data, std::size_t size);
  bool flushBuffer();

  int fd_ = -1;
  int error_ = 0;
  std::uint64_t handedOver_ = 0;
  std::unique_ptr<char[]> buffer_;
};

// A std::ostream over a CountedFileBuf with the open/close of std::ofstream.
class CountedFileStream : public std::ostream {
public:
  CountedFileStream() : std::ostream(nullptr) { rdbuf(&buf_); }

  void open(const std::string& path, std::ios::openmode mode) {
    if (!buf_.open(path, mode)) setstate(std::ios::failbit);
  }
  bool is_open() const noexcept { return buf_.isOpen(); }
  void close() {
    if (!buf_.close()) setstate(std::ios::failbit);
  }
  void abandon() noexcept { buf_.abandon(); }
  std::uint64_t position() const noexcept { return buf_.position(); }
  int error() const noexcept { return buf_.error(); }

private:
  CountedFileBuf buf_;
};

}  // namespace qorvex
