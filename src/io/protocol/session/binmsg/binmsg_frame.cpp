#include "io/protocol/session/binmsg/binmsg_frame.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cstring>
#include <string>
#include <utility>

namespace qorvex {
namespace binmsg {

void appendU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void appendU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void appendU64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void appendF64(Bytes& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  appendU64(out, bits);
}

void appendRawBytes(Bytes& out, const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

void appendHeader(Bytes& out, const FrameHeader& header) {
  appendU16(out, header.type);
  appendU16(out, 0);
  appendU32(out, header.length);
  appendU16(out, header.reference);
  appendU16(out, 0);
}

std::uint16_t loadU16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t loadU32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t loadU64(const std::uint8_t* p) noexcept {
  return static_cast<std::uint64_t>(loadU32(p)) | (static_cast<std::uint64_t>(loadU32(p + 4)) << 32);
}

double loadF64(const std::uint8_t* p) noexcept {
  const std::uint64_t bits = loadU64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

FrameHeader decodeHeader(const std::uint8_t* in) noexcept {
  return FrameHeader{loadU16(in), loadU32(in + 4), loadU16(in + 8)};
}

std::uint16_t nextReference(std::uint16_t& counter) noexcept {
  const std::uint16_t reference = counter == 0 ? 1 : counter;
  counter = static_cast<std::uint16_t>(reference + 1);
  return reference;
}

}  // namespace binmsg

void appendStringToMessage(binmsg::Bytes& out, std::string_view text) {
  if (text.size() > binmsg::kMaxStringLength) QX_THROW(ApiLengthException());
  binmsg::appendU16(out, static_cast<std::uint16_t>(text.size()));
  binmsg::appendRawBytes(out, text.data(), text.size());
}

namespace {

// The length refusal's code with a message of its own: the caller's path and
// the limit it broke, not the generic text of a too-small buffer.
class PathTooLongException : public ClientException {
public:
  explicit PathTooLongException(std::string text)
      : ClientException(PlainMessage{std::move(text)}, ApiLengthException().code()) {}
};

}  // namespace

void checkPathLength(std::string_view path) {
  if (path.size() <= binmsg::kMaxStringLength) return;
  constexpr std::size_t kShown = 40;
  QX_THROW(PathTooLongException("Path too long: " + std::to_string(path.size()) + " bytes, the limit is " +
                                std::to_string(binmsg::kMaxStringLength) + " bytes (path '" +
                                std::string(path.substr(0, kShown)) + "...')"));
}

void reportCorruptedData() { reportCorruptedData(std::string_view{}); }

void reportCorruptedData(std::string_view detail) {
  std::string text = "Corrupted data detected in the communication between an API session and the data server.";
  if (!detail.empty()) (text += ' ') += detail;
  QX_LOG(error) << text;
  QX_THROW(QXException(text));
}

const std::uint8_t* BodyReader::take(std::size_t n) {
  if (remaining() < n) reportCorruptedData();
  const std::uint8_t* p = cur_;
  cur_ += n;
  return p;
}

std::uint8_t BodyReader::u8() { return *take(1); }
std::uint16_t BodyReader::u16() { return binmsg::loadU16(take(2)); }
std::uint32_t BodyReader::u32() { return binmsg::loadU32(take(4)); }
std::uint64_t BodyReader::u64() { return binmsg::loadU64(take(8)); }
double BodyReader::f64() { return binmsg::loadF64(take(8)); }

std::string BodyReader::string() { return std::string(stringView()); }

std::string_view BodyReader::stringView() {
  const std::uint16_t n = u16();
  const std::uint8_t* p = take(n);
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

}  // namespace qorvex
