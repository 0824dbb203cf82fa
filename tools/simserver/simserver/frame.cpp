#include "simserver/frame.hpp"

#include "simserver/byte_codec.hpp"

namespace qorvex::simserver {

std::vector<std::uint8_t> encodeFrame(std::uint16_t type, std::uint16_t reference, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + body.size());
  ByteWriter w(out);
  w.u16(type);
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(kHeaderSize + body.size()));
  w.u16(reference);
  w.u16(0);
  w.raw(body.data(), body.size());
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
  }
}

}  // namespace qorvex::simserver
