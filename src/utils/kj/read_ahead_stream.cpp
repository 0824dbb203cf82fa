#include "utils/kj/read_ahead_stream.hpp"

#include <algorithm>
#include <cstring>

namespace qorvex::kj_asio {

ReadAheadStream::ReadAheadStream(kj::Own<kj::AsyncIoStream> inner, StreamEndWatch* watch)
    : inner_(kj::mv(inner)), buffer_(kj::heapArray<kj::byte>(kBufferSize)), watch_(watch) {}

std::size_t ReadAheadStream::handOver(kj::byte* start, std::size_t total, std::size_t minBytes) {
  if (watch_ != nullptr) {
    watch_->delivered(start, total);
    if (total < minBytes) watch_->endOfStream();
  }
  return total;
}

kj::Promise<std::size_t> ReadAheadStream::watched(kj::Promise<std::size_t> reading) {
  if (watch_ == nullptr) return reading;
  return reading.catch_([this](kj::Exception&& e) -> kj::Promise<std::size_t> {
    watch_->failed(e);
    return kj::mv(e);
  });
}

std::size_t ReadAheadStream::take(kj::byte* out, std::size_t maxBytes) {
  const std::size_t n = std::min(maxBytes, end_ - begin_);
  if (n > 0) std::memcpy(out, buffer_.begin() + begin_, n);
  begin_ += n;
  return n;
}

kj::Promise<std::size_t> ReadAheadStream::tryRead(void* buffer, std::size_t minBytes, std::size_t maxBytes) {
  auto* start = static_cast<kj::byte*>(buffer);
  const std::size_t wanted = minBytes;
  const std::size_t taken = take(start, maxBytes);
  if (taken >= minBytes) return handOver(start, taken, wanted);
  kj::byte* out = start + taken;
  minBytes -= taken;
  maxBytes -= taken;
  // A request as large as the buffer goes straight into the caller's memory.
  if (maxBytes >= kBufferSize) {
    return watched(inner_->tryRead(out, minBytes, maxBytes).then([this, start, taken, wanted](std::size_t n) {
      return handOver(start, taken + n, wanted);
    }));
  }
  return watched(inner_->tryRead(buffer_.begin(), minBytes, kBufferSize)
                     .then([this, start, out, maxBytes, taken, wanted](std::size_t n) {
                       // Fewer than asked for only at the end of the stream;
                       // the caller then gets fewer too.
                       begin_ = 0;
                       end_ = n;
                       return handOver(start, taken + take(out, maxBytes), wanted);
                     }));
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
