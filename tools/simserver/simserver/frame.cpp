#include "simserver/frame.hpp"

#include <algorithm>

#include "simserver/byte_codec.hpp"

namespace qorvex::simserver {

std::array<std::uint8_t, kHeaderSize> encodeFrameHeader(std::uint16_t type, std::uint16_t reference, std::size_t bodySize) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.u16(type);
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(kHeaderSize + bodySize));
  w.u16(reference);
  w.u16(0);
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(out.begin(), out.end(), header.begin());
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
  if (broken()) return;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  cut();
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

void FrameAssembler::cut() {
  while (!broken() && pending_.size() - offset_ >= kHeaderSize) {
    ByteReader r(std::span<const std::uint8_t>(pending_.data() + offset_, kHeaderSize));
    std::uint16_t type = r.u16();
    r.u16();
    std::uint32_t length = r.u32();
    std::uint16_t reference = r.u16();
    if (length < kHeaderSize || length > maxLength_) {
      error_ = "frame length " + std::to_string(length) + " out of range";
      brokenReference_ = reference;
      pending_.clear();
      offset_ = 0;
      return;
    }
    if (pending_.size() - offset_ < length) break;
    Frame f;
    f.type = type;
    f.reference = reference;
    auto bodyStart = pending_.begin() + static_cast<std::ptrdiff_t>(offset_ + kHeaderSize);
    f.body.assign(bodyStart, bodyStart + static_cast<std::ptrdiff_t>(length - kHeaderSize));
    frames_.push_back(std::move(f));
    offset_ += length;
  }
  // Drop what was consumed once it is a sizeable part of the buffer.
  if (offset_ > 0 && (offset_ == pending_.size() || offset_ > (1u << 20))) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
    // One large request must not keep its buffer for the connection's life.
    if (pending_.empty() && pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
  }
}

}  // namespace qorvex::simserver
