#include "utils/kj/stream_end_watch.hpp"

#include <algorithm>
#include <cstring>

namespace qorvex::kj_asio {

namespace {

std::uint32_t readU32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);  // the wire and this host are little-endian
  return value;
}

}  // namespace

void StreamEndWatch::delivered(const kj::byte* bytes, std::size_t size) {
  while (size > 0 && !lost_) {
    if (header_ == 0 && bodyLeft_ > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bodyLeft_));
      bodyLeft_ -= n;
      bytes += n;
      size -= n;
      continue;
    }
    // The segment table: its count first, then that many sizes, padded to a word.
    const std::size_t wanted = tableSize_ == 0 ? 4 : tableSize_;
    const std::size_t n = std::min(size, wanted - header_);
    std::memcpy(table_ + header_, bytes, n);
    header_ += n;
    bytes += n;
    size -= n;
    if (tableSize_ == 0 && header_ == 4) {
      const std::uint64_t segments = std::uint64_t{readU32(table_)} + 1;
      if (segments > kMaxTrackedSegments) {
        lost_ = true;
        return;
      }
      segments_ = static_cast<std::size_t>(segments);
      tableSize_ = 4 + 4 * segments_;
      tableSize_ += tableSize_ % 8;
    } else if (tableSize_ != 0 && header_ == tableSize_) {
      std::uint64_t words = 0;
      for (std::size_t i = 0; i < segments_; ++i) words += readU32(table_ + 4 + 4 * i);
      bodyLeft_ = words * 8;
      header_ = 0;
      tableSize_ = 0;
    }
  }
}

void StreamEndWatch::endOfStream() {
  if (end_ != End::open) return;
  end_ = lost_ || atMessageBoundary() ? End::closed : End::closedInMessage;
}

void StreamEndWatch::failed(const kj::Exception& e) {
  if (end_ != End::open) return;
  failure_ = e.getDescription().cStr();
  const bool reset = failure_.find("ECONNRESET") != std::string::npos ||
                     failure_.find("Connection reset") != std::string::npos;
  end_ = reset ? End::reset : End::failed;
}

std::string StreamEndWatch::endText(const std::string& peer) const {
  switch (end_) {
    case End::open: return {};
    case End::closed: return peer + " closed it";
    case End::closedInMessage: return peer + " closed it in the middle of a message";
    case End::reset: return peer + " reset it";
    case End::failed: return "the connection failed: " + failure_;
  }
  return {};
}

}  // namespace qorvex::kj_asio
