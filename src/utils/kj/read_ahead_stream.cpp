#include "utils/kj/read_ahead_stream.hpp"

#include <algorithm>
#include <cstring>

namespace qorvex::kj_asio {

ReadAheadStream::ReadAheadStream(kj::Own<kj::AsyncIoStream> inner)
    : inner_(kj::mv(inner)), buffer_(kj::heapArray<kj::byte>(kBufferSize)) {}

std::size_t ReadAheadStream::take(kj::byte* out, std::size_t maxBytes) {
  const std::size_t n = std::min(maxBytes, end_ - begin_);
  if (n > 0) std::memcpy(out, buffer_.begin() + begin_, n);
  begin_ += n;
  return n;
}

kj::Promise<std::size_t> ReadAheadStream::tryRead(void* buffer, std::size_t minBytes, std::size_t maxBytes) {
  auto* out = static_cast<kj::byte*>(buffer);
  const std::size_t taken = take(out, maxBytes);
  if (taken >= minBytes) return taken;
  out += taken;
  minBytes -= taken;
  maxBytes -= taken;
  // A request as large as the buffer goes straight into the caller's memory.
  if (maxBytes >= kBufferSize) {
    return inner_->tryRead(out, minBytes, maxBytes).then([taken](std::size_t n) { return taken + n; });
  }
  return inner_->tryRead(buffer_.begin(), minBytes, kBufferSize)
      .then([this, out, maxBytes, taken](std::size_t n) {
        // Fewer than asked for only at the end of the stream; the caller
        // then gets fewer too.
        begin_ = 0;
        end_ = n;
        return taken + take(out, maxBytes);
      });
}

kj::Promise<void> ReadAheadStream::write(const void* buffer, std::size_t size) { return inner_->write(buffer, size); }

kj::Promise<void> ReadAheadStream::write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) {
  return inner_->write(pieces);
}

kj::Promise<void> ReadAheadStream::whenWriteDisconnected() { return inner_->whenWriteDisconnected(); }

void ReadAheadStream::shutdownWrite() { inner_->shutdownWrite(); }

void ReadAheadStream::abortRead() { inner_->abortRead(); }

void ReadAheadStream::getsockopt(int level, int option, void* value, kj::uint* length) {
  inner_->getsockopt(level, option, value, length);
}

void ReadAheadStream::setsockopt(int level, int option, const void* value, kj::uint length) {
  inner_->setsockopt(level, option, value, length);
}

void ReadAheadStream::getsockname(struct sockaddr* addr, kj::uint* length) { inner_->getsockname(addr, length); }

void ReadAheadStream::getpeername(struct sockaddr* addr, kj::uint* length) { inner_->getpeername(addr, length); }

kj::Maybe<int> ReadAheadStream::getFd() const { return inner_->getFd(); }

}  // namespace qorvex::kj_asio
