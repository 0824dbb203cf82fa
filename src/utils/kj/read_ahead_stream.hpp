#pragma once
// A stream that reads ahead from the stream it wraps. A message reader asks
// for a few bytes at a time (a message's header, then its body); each such
// request would be one system call on a socket. Here one read of up to a
// buffer's worth serves them. Writes and everything else pass through.
// A watch, when given, sees every byte the reader takes and how the stream
// ended.
#include "utils/kj/stream_end_watch.hpp"

#include <kj/async-io.h>

#include <cstddef>

namespace qorvex::kj_asio {

class ReadAheadStream final : public kj::AsyncIoStream {
public:
  static constexpr std::size_t kBufferSize = 8192;

  // `watch`, when not null, must outlive the stream.
  explicit ReadAheadStream(kj::Own<kj::AsyncIoStream> inner, StreamEndWatch* watch = nullptr);

  kj::Promise<std::size_t> tryRead(void* buffer, std::size_t minBytes, std::size_t maxBytes) override;
  kj::Promise<void> write(const void* buffer, std::size_t size) override;
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override;
  kj::Promise<void> whenWriteDisconnected() override;
  void shutdownWrite() override;
  void abortRead() override;
  void getsockopt(int level, int option, void* value, kj::uint* length) override;
  void setsockopt(int level, int option, const void* value, kj::uint length) override;
  void getsockname(struct sockaddr* addr, kj::uint* length) override;
  void getpeername(struct sockaddr* addr, kj::uint* length) override;
  kj::Maybe<int> getFd() const override;

private:
  // Copies at most `maxBytes` of what was read ahead into `out`.
  std::size_t take(kj::byte* out, std::size_t maxBytes);
  // What a read gives the caller: seen by the watch, short at the end.
  std::size_t handOver(kj::byte* start, std::size_t total, std::size_t minBytes);
  kj::Promise<std::size_t> watched(kj::Promise<std::size_t> reading);

  kj::Own<kj::AsyncIoStream> inner_;
  kj::Array<kj::byte> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  StreamEndWatch* watch_;
};

}  // namespace qorvex::kj_asio
