#include "io/protocol/session/binmsg/client/api_deserialization.hpp"

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/result_codes.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/utf8_text.hpp"

#include <algorithm>
#include <cstring>

namespace qorvex {

std::uint16_t readUint16(const std::uint8_t*& cursor, const std::uint8_t* end) {
  BodyReader r(cursor, end);
  const auto v = r.u16();
  cursor = r.position();
  return v;
}

std::uint32_t readUint32(const std::uint8_t*& cursor, const std::uint8_t* end) {
  BodyReader r(cursor, end);
  const auto v = r.u32();
  cursor = r.position();
  return v;
}

std::string readString(const std::uint8_t*& cursor, const std::uint8_t* end) {
  BodyReader r(cursor, end);
  auto s = r.string();
  cursor = r.position();
  return s;
}

std::uint16_t readBodyWord(const SessionRawSequence& frame) {
  BodyReader r(frame.data, frame.length);
  return r.u16();
}

ErrorReply readErrorReply(const SessionRawSequence& frame) {
  BodyReader r(frame.data, frame.length);
  ErrorReply reply;
  reply.code = r.u16();
  if (r.remaining() > 0) {
    const std::uint32_t n = r.u32();
    const std::uint8_t* text = r.take(n);
    if (n > 0) reply.text = std::string(reinterpret_cast<const char*>(text), n);
  }
  return reply;
}

void setEventPath(QXEvent& event, std::string_view path) {
  const std::size_t n = utf8PrefixLength(path, sizeof event.path - 1);
  asciiUpperCopyTo(path.substr(0, n), event.path);
  event.path[n] = '\0';
}

bool isVectorValueType(std::uint32_t valueType) noexcept {
  return valueType == 67 || (valueType >= 69 && valueType <= 72);
}

int deviceErrorToResultCode(std::uint16_t code) noexcept {
  if (code <= 21) return 0x9000 + code;
  if (code == 0xFFFF) return 0x9101;
  if (code == 0xFFFE) return 0x9102;
  return 0x800F;
}

void setEventData(const std::uint8_t* cursor, const std::uint8_t* end, QXEvent& event) {
  if (end < cursor) reportCorruptedData();
  event.value.untyped = event.data;
  if (isVectorValueType(event.valueType)) {
    setEventVectorData(cursor, end, event);
    return;
  }
  const std::size_t n = static_cast<std::size_t>(end - cursor);
  if (n > QX_EVENT_VALUE_AREA_SIZE) {
    QX_LOG(error) << "Node data larger than max event size";
    QX_THROW(ReceiveLimitException("the values are " + std::to_string(n) + " bytes, more than the " +
                                   std::to_string(QX_EVENT_VALUE_AREA_SIZE) + " bytes (4 MiB) a poll event holds"));
  }
  if (n) std::memcpy(event.data, cursor, n);
}

bool canLendValues(std::uint32_t valueType, std::uint32_t count, std::size_t bytes) noexcept {
  // Vector blocks become an event record of another layout than received.
  if (isVectorValueType(valueType)) return false;
  const std::uint64_t stride = recordStride(valueType);
  return stride != 0 && count != 0 && std::uint64_t{count} * stride == bytes && bytes <= QX_EVENT_VALUE_AREA_SIZE;
}

void lendEventValues(const std::uint8_t* cursor, QXEvent& event) noexcept {
  // Readers only read through the pointer; the C type has no const form.
  event.value.untyped = const_cast<std::uint8_t*>(cursor);
}

void setEventVectorData(const std::uint8_t* cursor, const std::uint8_t* end, QXEvent& event) {
  namespace vr = vector_record;
  BodyReader r(cursor, end);
  std::uint8_t* rec = event.data;
  if (r.remaining() < 10) reportCorruptedData();
  const std::uint64_t timestamp = r.u64();
  const std::uint16_t payload = r.u16();
  writeLittleEndian<std::uint64_t>(rec + vr::kTimestamp, timestamp);
  if (payload == 0 || payload == 4) {
    writeLittleEndian<std::uint32_t>(rec + vr::kSequenceNumber, 0);
    writeLittleEndian<std::uint32_t>(rec + vr::kBlockNumber, 0);
    writeLittleEndian<std::uint64_t>(rec + vr::kTotalElements, 0);
    writeLittleEndian<std::uint64_t>(rec + vr::kBlockOffset, 0);
    writeLittleEndian<std::uint32_t>(rec + vr::kBlockElements, 0);
    rec[vr::kFlags] = 2;
    rec[vr::kElementType] = 0;
    writeLittleEndian<std::uint32_t>(rec + vr::kExtraHeader, 0);
    if (payload == 4) {
      if (r.remaining() < 4) reportCorruptedData();
      const std::uint16_t deviceCode = r.u16();
      QX_LOG(error) << "Error on vector read: " << resultCodeMessage(deviceErrorToResultCode(deviceCode));
    } else {
      QX_LOG(error) << "Found a vector transfer error by payload length 0, which will trigger a flag 0x02.";
    }
    return;
  }
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(payload) - 32u;  // wraps for P < 32
  if (r.remaining() < 32) reportCorruptedData();
  std::uint32_t word[8];
  for (auto& w : word) w = r.u32();
  if (r.remaining() < dataBytes) reportCorruptedData();
  if (dataBytes > vr::kMaxData) {
    QX_LOG(error) << "Vector frame larger than max event size";
    QX_THROW(ReceiveLimitException("the vector block is " + std::to_string(dataBytes) + " bytes, more than the " +
                                   std::to_string(vr::kMaxData) + " bytes a poll event holds"));
  }
  std::memcpy(rec + vr::kData, r.take(dataBytes), dataBytes);
  const std::size_t elementSize = vectorElementTypeSize(word[2]);
  if (elementSize == 0) QX_THROW(ApiLengthException());
  if (word[3] > vr::kMaxVectorBytes) {
    // Taken as the start of a vector, such a header would hold its path
    // back for good: no transfer that long ever completes.
    const std::string text = "The vector header of path '" + escapeForMessage(event.path) + "' claims " +
                             std::to_string(word[3]) + " bytes, more than the " +
                             std::to_string(vr::kMaxVectorBytes) + " a vector can have; the block is refused.";
    QX_LOG(error) << text;
    QX_THROW(QXException(text));
  }
  const std::uint64_t offsetBytes = std::uint64_t{word[5]} * 4;
  std::uint64_t blockBytes = dataBytes;
  if (offsetBytes + dataBytes > word[3]) blockBytes = word[3] > offsetBytes ? word[3] - offsetBytes : 0;
  const auto blockElements = static_cast<std::uint32_t>(blockBytes / elementSize);
  std::uint8_t flags = 0;
  if (std::uint64_t{word[1]} + 1 == word[0]) flags |= 1;
  if (word[4] != 0) flags |= 2;
  writeLittleEndian<std::uint32_t>(rec + vr::kSequenceNumber, 0);
  writeLittleEndian<std::uint32_t>(rec + vr::kBlockNumber, word[1]);
  writeLittleEndian<std::uint64_t>(rec + vr::kTotalElements, word[3] / elementSize);
  writeLittleEndian<std::uint64_t>(rec + vr::kBlockOffset, offsetBytes / elementSize);
  writeLittleEndian<std::uint32_t>(rec + vr::kBlockElements, blockElements);
  rec[vr::kFlags] = flags;
  rec[vr::kElementType] = static_cast<std::uint8_t>(word[2]);
  writeLittleEndian<std::uint32_t>(rec + vr::kExtraHeader, word[7]);
  if (word[2] == QX_VECTOR_ELEMENT_TYPE_ASCIIZ) {
    const auto* text = reinterpret_cast<const char*>(rec + vr::kData);
    const std::size_t length = strnlen(text, blockElements);
    if (length != blockElements) {
      QX_LOG(warning) << "Vector frame of type ASCIIZ contains null-characters (" << event.path
                      << "). The number of vector elements (" << blockElements
                      << ") does not match the string length (" << length << ").";
    }
    if (blockElements > 4193999) QX_THROW(ApiLengthException());
    rec[vr::kData + blockElements] = 0;
  }
}

}  // namespace qorvex
