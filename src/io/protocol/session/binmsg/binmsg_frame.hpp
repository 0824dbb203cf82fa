#pragma once
// The binmsg wire format: message types, the 12-byte frame header, body
// encoders and a bounded body reader. Every multi-byte field is little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex {

enum BinmsgMessageType : std::uint16_t {
  kMsgHelloAck = 1,
  kMsgListNodes = 2,
  kMsgListNodesReply = 3,
  kMsgGet = 4,
  kMsgGetAsPollData = 5,
  kMsgGetStatus = 6,
  kMsgSetInteger = 7,
  kMsgSetDouble = 8,
  kMsgSetBytes = 9,
  kMsgSetStatus = 10,
  kMsgSubscribe = 11,
  kMsgSubscribeReply = 12,
  kMsgUnsubscribe = 13,
  kMsgUnsubscribeReply = 14,
  kMsgNodeData = 15,
  kMsgError = 16,
  kMsgUpdateDevices = 17,
  kMsgUpdateDevicesReply = 18,
  kMsgSyncSetInteger = 19,
  kMsgSyncSetDouble = 20,
  kMsgSyncSetBytes = 21,
  kMsgConnectDevice = 22,
  kMsgConnectDeviceReply = 23,
  kMsgDisconnectDevice = 24,
  kMsgDisconnectDeviceReply = 25,
  kMsgSync = 26,
  kMsgSyncReply = 27,
  kMsgAsyncSubscribe = 28,
  kMsgAsyncUnsubscribe = 29,
  kMsgAsyncGetAsPollData = 30,
  kMsgVectorBlock = 31,
  kMsgVectorBlockAck = 32,
  kMsgListNodesJson = 35,
  kMsgListNodesJsonReply = 36,
  kMsgGetNodes = 37,
  kMsgGetNodesCount = 38,
  kMsgGetNodesEnd = 39,
  kMsgCancel = 40,
  kMsgSetComplex = 48,
  kMsgSyncSetComplex = 49,
  kMsgTransaction = 50,
  kMsgTransactionEndReply = 51,
  kMsgBeginTransaction = 52,
  kMsgEndTransaction = 53,
};

namespace binmsg {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxStringLength = 0xFFFF;

using Bytes = std::vector<std::uint8_t>;

struct FrameHeader {
  std::uint16_t type = 0;
  std::uint32_t length = 0;  // whole frame, header included
  std::uint16_t reference = 0;
};

void appendHeader(Bytes& out, const FrameHeader& header);
// `in` must hold kHeaderSize bytes.

inline void appendU8(Bytes& out, std::uint8_t v) { out.push_back(v); }
void appendU16(Bytes& out, std::uint16_t v);
void appendU32(Bytes& out, std::uint32_t v);
void appendU64(Bytes& out, std::uint64_t v);
inline void appendI64(Bytes& out, std::int64_t v) { appendU64(out, static_cast<std::uint64_t>(v)); }
void appendF64(Bytes& out, double v);
void appendRawBytes(Bytes& out, const void* data, std::size_t size);

// Inline: every received frame reads several of them.
inline std::uint16_t loadU16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t loadU32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t loadU64(const std::uint8_t* p) noexcept {
  return static_cast<std::uint64_t>(loadU32(p)) | (static_cast<std::uint64_t>(loadU32(p + 4)) << 32);
}
inline double loadF64(const std::uint8_t* p) noexcept {
  const std::uint64_t bits = loadU64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline FrameHeader decodeHeader(const std::uint8_t* in) noexcept {
  return FrameHeader{loadU16(in), loadU32(in + 4), loadU16(in + 8)};
}

// A fresh reference from the connection's counter: 0 is never handed out.
std::uint16_t nextReference(std::uint16_t& counter) noexcept;

}  // namespace binmsg

// Appends `text` as a binmsg string (u16 count, bytes). Longer than 65535
// bytes throws ApiLengthException before anything is appended.
void appendStringToMessage(binmsg::Bytes& out, std::string_view text);
// Refuses a node path (or path expression) longer than a message string holds,
// naming the limit, before anything of its request is framed. Thrown as a
// ClientException with the length code and only its own message.
void checkPathLength(std::string_view path);

// Logs and throws the corrupted-data QXException. Every decoder of received
// bodies ends here when a field would run past the end of its body.
[[noreturn]] void reportCorruptedData();
// The same, with what was refused (e.g. the message's path and value type).
[[noreturn]] void reportCorruptedData(std::string_view detail);

// Reads the fields of a received body in order, never past its end.
class BodyReader {
public:
  BodyReader(const std::uint8_t* begin, const std::uint8_t* end) noexcept : cur_(begin), end_(end) {}
  BodyReader(const std::uint8_t* data, std::size_t size) noexcept : cur_(data), end_(data + size) {}

  std::uint8_t u8() { return *take(1); }
  std::uint16_t u16() { return binmsg::loadU16(take(2)); }
  std::uint32_t u32() { return binmsg::loadU32(take(4)); }
  std::uint64_t u64() { return binmsg::loadU64(take(8)); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64() { return binmsg::loadF64(take(8)); }
  std::string string();
  // The same without a copy: valid while the body is.
  std::string_view stringView() {
    const std::uint16_t n = u16();
    const std::uint8_t* p = take(n);
    return std::string_view(reinterpret_cast<const char*>(p), n);
  }
  // Pointer to the next n bytes; advances past them.
  const std::uint8_t* take(std::size_t n) {
    if (remaining() < n) reportCorruptedData();
    const std::uint8_t* p = cur_;
    cur_ += n;
    return p;
  }
  void skip(std::size_t n) { take(n); }

  const std::uint8_t* position() const noexcept { return cur_; }
  const std::uint8_t* end() const noexcept { return end_; }
  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - cur_); }

private:
  const std::uint8_t* cur_;
  const std::uint8_t* end_;
};

}  // namespace qorvex
