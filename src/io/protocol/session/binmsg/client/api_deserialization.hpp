#pragma once
// Decoding of received node data into QXEvent records. Every reader is
// bounded by the end of its body; running past it is corrupted data.
#include "io/session/session_raw_sequence.hpp"
#include "utils/exception/qx_exception.hpp"

#include <qorvex/records.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorvex {

// A received message larger than what a poll event holds (a path of more
// than 255 bytes, values past the 4 MiB value area). The length refusal's
// code with a text that names what is too large, its size and the limit,
// instead of blaming a caller's buffer.
class ReceiveLimitException : public ApiLengthException {
public:
  explicit ReceiveLimitException(std::string detail) : ApiLengthException(detail), detail_(std::move(detail)) {}
  const std::string& detail() const noexcept { return detail_; }

private:
  std::string detail_;
};

// The largest vector current data servers take in one upload.
constexpr std::uint64_t kServerVectorLimitBytes = std::uint64_t{64} << 20;

struct ErrorReply {
  std::uint16_t code = 0;
  std::optional<std::string> text;  // absent for a 2-byte body or a text length of 0
};

std::uint16_t readUint16(const std::uint8_t*& cursor, const std::uint8_t* end);
std::uint32_t readUint32(const std::uint8_t*& cursor, const std::uint8_t* end);
std::string readString(const std::uint8_t*& cursor, const std::uint8_t* end);
std::uint16_t readBodyWord(const SessionRawSequence& frame);
ErrorReply readErrorReply(const SessionRawSequence& frame);

// The path, upper-cased, at most 255 characters and a terminating zero.
void setEventPath(QXEvent& event, std::string_view path);
// The value bytes of one data message into the event's value area; the
// event's value type must already be set.
void setEventData(const std::uint8_t* cursor, const std::uint8_t* end, QXEvent& event);
// True when the values of a data message can be read in place, from the
// receive buffer: `count` records of the value type's fixed size (vector
// blocks excepted) that fill the `bytes` exactly and would fit into an
// event's value area.
bool canLendValues(std::uint32_t valueType, std::uint32_t count, std::size_t bytes) noexcept;
// Points the event's values at the message's bytes instead of copying them.
void lendEventValues(const std::uint8_t* cursor, QXEvent& event) noexcept;
// One block of a vector transfer into the event's vector record.
void setEventVectorData(const std::uint8_t* cursor, const std::uint8_t* end, QXEvent& event);
// The result code of a device's vector-read error code.
int deviceErrorToResultCode(std::uint16_t deviceCode) noexcept;
bool isVectorValueType(std::uint32_t valueType) noexcept;

namespace vector_record {
constexpr std::size_t kTimestamp = 0;
constexpr std::size_t kSequenceNumber = 8;
constexpr std::size_t kBlockNumber = 12;
constexpr std::size_t kTotalElements = 16;
constexpr std::size_t kBlockOffset = 24;
constexpr std::size_t kBlockElements = 32;
constexpr std::size_t kFlags = 36;
constexpr std::size_t kElementType = 37;
constexpr std::size_t kExtraHeader = 40;
constexpr std::size_t kData = 296;
constexpr std::size_t kMaxData = 4194000;
// Whole-vector length (data and extra header) in bytes: well above any
// waveform, result or scope vector an instrument holds.
constexpr std::uint32_t kMaxVectorBytes = std::uint32_t{1} << 30;
}  // namespace vector_record

}  // namespace qorvex
