#pragma once
// Binmsg framing: the 12-byte header (type, 0, total length, reference, 0)
// and the cutting of a received byte stream into frames.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qorvex::simserver {

inline constexpr std::size_t kHeaderSize = 12;
// Largest frame the server accepts from a client. Requests are small; only
// byte sets carry data, and 64 MiB is far beyond any node value.
inline constexpr std::uint32_t kMaxRequestLength = 64u << 20;

struct Frame {
  std::uint16_t type = 0;
  std::uint16_t reference = 0;
  std::vector<std::uint8_t> body;
};

// Header and body of one frame, ready to send.
std::vector<std::uint8_t> encodeFrame(std::uint16_t type, std::uint16_t reference, std::span<const std::uint8_t> body = {});
// The header alone, for a body of `bodySize` bytes sent behind it.
std::array<std::uint8_t, kHeaderSize> encodeFrameHeader(std::uint16_t type, std::uint16_t reference, std::size_t bodySize);

// Cuts frames out of whatever the socket delivered. A length field below the
// header size or above kMaxRequestLength makes the stream unusable (there is
// no way to find the next frame): the assembler stops and reports why.
class FrameAssembler {
public:
  explicit FrameAssembler(std::uint32_t maxLength = kMaxRequestLength) : maxLength_(maxLength) {}
  void feed(std::span<const std::uint8_t> bytes);
  std::optional<Frame> next();
  bool broken() const { return !error_.empty(); }
  // Bytes received and not yet cut into frames or taken by next().
  std::size_t bufferedBytes() const;
  const std::string& error() const { return error_; }
  // Reference of the frame whose header broke the stream (for the error reply).
  std::uint16_t brokenReference() const { return brokenReference_; }

private:
  // Cuts the whole frames at the front of `bytes`; the bytes they took.
  std::size_t cutFrom(std::span<const std::uint8_t> bytes);
  std::uint32_t maxLength_;
  std::vector<std::uint8_t> pending_;
  std::size_t offset_ = 0;
  std::deque<Frame> frames_;
  std::string error_;
  std::uint16_t brokenReference_ = 0;
};

}  // namespace qorvex::simserver
