#include "simserver/frame.hpp"

#include <algorithm>

#include "simserver/byte_codec.hpp"

namespace qorvex::simserver {

std::array<std::uint8_t, kHeaderSize> encodeFrameHeader(std::uint16_t type, std::uint16_t reference, std::size_t bodySize) {
  // Written in place: a header goes out with every reply, a thousand for one vector upload.
  std::array<std::uint8_t, kHeaderSize> header{};
  const auto length = static_cast<std::uint32_t>(kHeaderSize + bodySize);
  for (std::size_t i = 0; i < 2; ++i) header[i] = static_cast<std::uint8_t>(type >> (8 * i));
  for (std::size_t i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  for (std::size_t i = 0; i < 2; ++i) header[8 + i] = static_cast<std::uint8_t>(reference >> (8 * i));
  return header;
}

std::vector<std::uint8_t> encodeFrame(std::uint16_t type, std::uint16_t reference, std::span<const std::uint8_t> body) {
  const auto header = encodeFrameHeader(type, reference, body.size());
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.reserve(kHeaderSize + body.size());
  ByteWriter(out).raw(body.data(), body.size());
  return out;
}

void FrameAssembler::feed(std::span<const std::uint8_t> bytes) {
  // A frame begun in an earlier receive takes just the bytes it lacks: its
  // header first, then the rest of its length (checked once its header is in).
  while (!broken() && !bytes.empty() && offset_ < pending_.size()) {
    const std::size_t have = pending_.size() - offset_;
    std::size_t want = kHeaderSize;
    if (have >= kHeaderSize) want = ByteReader(std::span<const std::uint8_t>(pending_).subspan(offset_ + 4, 4)).u32();
    const std::size_t take = std::min(want - have, bytes.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    offset_ += cutFrom(std::span<const std::uint8_t>(pending_).subspan(offset_));
  }
  if (broken()) {
    pending_.clear();
    offset_ = 0;
    return;
  }
  if (offset_ == pending_.size()) {
    pending_.clear();
    offset_ = 0;
    // One large request must not keep its buffer for the connection's life.
    if (pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
  }
  if (bytes.empty()) return;
  // The frames that arrived whole are cut straight from the bytes received;
  // only the unfinished one at their end is kept.
  const std::size_t used = cutFrom(bytes);
  if (!broken()) pending_.insert(pending_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
}

std::optional<Frame> FrameAssembler::next() {
  if (frames_.empty()) return std::nullopt;
  Frame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

std::size_t FrameAssembler::bufferedBytes() const {
  std::size_t n = pending_.size() - offset_;
  for (const auto& f : frames_) n += kHeaderSize + f.body.size();
  return n;
}

std::size_t FrameAssembler::cutFrom(std::span<const std::uint8_t> bytes) {
  std::size_t used = 0;
  while (bytes.size() - used >= kHeaderSize) {
    ByteReader r(bytes.subspan(used, kHeaderSize));
    std::uint16_t type = r.u16();
    r.u16();
    std::uint32_t length = r.u32();
    std::uint16_t reference = r.u16();
    if (length < kHeaderSize || length > maxLength_) {
      error_ = "frame length " + std::to_string(length) + " out of range";
      brokenReference_ = reference;
      return used;
    }
    if (bytes.size() - used < length) break;
    Frame f;
    f.type = type;
    f.reference = reference;
    const auto body = bytes.subspan(used + kHeaderSize, length - kHeaderSize);
    f.body.assign(body.begin(), body.end());
    frames_.push_back(std::move(f));
    used += length;
  }
  return used;
}

}  // namespace qorvex::simserver
