#include "io/protocol/session/binmsg/binmsg_frame.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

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
  QX_THROW(PathTooLongException("Path too long: " + std::to_string(path.size()) + " bytes, the limit is " +
                                std::to_string(binmsg::kMaxStringLength) + " bytes (path " + quotedInput(path) +
                                ")"));
}

void reportCorruptedData() { reportCorruptedData(std::string_view{}); }

void reportCorruptedData(std::string_view detail) {
  std::string text = "Corrupted data detected in the communication between an API session and the data server.";
  if (!detail.empty()) (text += ' ') += detail;
  QX_LOG(error) << text;
  QX_THROW(QXException(text));
}

std::string BodyReader::string() { return std::string(stringView()); }


}  // namespace qorvex
