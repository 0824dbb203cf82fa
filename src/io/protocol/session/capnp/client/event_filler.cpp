#include "io/protocol/session/capnp/client/event_filler.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/capnp/client/api_deserialization.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <algorithm>
#include <cstring>

namespace qorvex {

namespace {

using qorvex_capnp::Value;

constexpr std::uint64_t kLongestString = 0x3FFFF0 - 1;
constexpr unsigned kLastElementType = 8;

template <typename T>
void put(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

}  // namespace

std::uint32_t valueTypeOf(const Value::Reader& value) {
  switch (value.which()) {
    case Value::INT64: return QX_VALUE_TYPE_INTEGER_TS;
    case Value::DOUBLE: return QX_VALUE_TYPE_DOUBLE_TS;
    case Value::COMPLEX: return QX_VALUE_TYPE_COMPLEX_TS;
    case Value::STRING: return QX_VALUE_TYPE_BYTE_ARRAY_TS;
    case Value::VECTOR_DATA: return value.getVectorData().getValueType();
  }
  throwUnknownValueMember();
}

std::uint32_t streamedValueType(const StreamValue& value, const std::string& path) {
  const Value::Reader member = value.reader().getValue();
  const std::uint32_t type = valueTypeOf(member);
  // Vector blocks are the records of plain vector data.
  const bool foreignLayout = member.which() == Value::VECTOR_DATA && findValueType(type) != nullptr &&
                             recordStride(type) != recordStride(QX_VALUE_TYPE_VECTOR_DATA);
  if (foreignLayout) {
    QX_LOG(error) << "Vector data of value type " << type << " for '" << path << "', whose events are no vectors.";
    reportCorruptedData();
  }
  return type;
}

void writeEventPath(QXEvent& event, const std::string& path) {
  if (path.size() > sizeof(event.path) - 1) throwPathTooLong(path);
  std::memcpy(event.path, path.data(), path.size());
  event.path[path.size()] = '\0';
  for (std::size_t i = 0; i < path.size(); ++i) event.path[i] = asciiUpper(event.path[i]);
}

void checkFillable(const StreamValue& value) {
  const AnnotatedValueReader annotated = value.reader();
  if (!annotated.hasValue()) throwEmptyResponse();
  const Value::Reader member = annotated.getValue();
  switch (member.which()) {
    case Value::INT64:
    case Value::DOUBLE:
    case Value::COMPLEX: return;
    case Value::STRING: {
      const std::uint64_t length = member.getString().size();
      if (length > kLongestString) throwMessageTooLong(length);
      return;
    }
    case Value::VECTOR_DATA: {
      const unsigned type = member.getVectorData().getVectorElementType();
      if (type > kLastElementType) throwInvalidElementType(type);
      return;
    }
  }
  throwUnknownValueMember();
}

void fillEventFromValue(StreamValue& value, QXEvent& event) {
  checkFillable(value);
  const AnnotatedValueReader annotated = value.reader();
  event.value.untyped = event.data;
  event.valueType = valueTypeOf(annotated.getValue());
  event.count = 1;
  writeEventPath(event, annotated.getMetadata().getPath());
  (void)detail::writeEntry(value, event, 0);
}

namespace detail {

std::size_t entriesPerEvent(const Value::Reader& value) {
  switch (value.which()) {
    case Value::INT64:
    case Value::DOUBLE: return QX_EVENT_VALUE_AREA_SIZE / 16;
    case Value::COMPLEX: return QX_EVENT_VALUE_AREA_SIZE / 24;
    case Value::STRING:
    case Value::VECTOR_DATA: return 1;
  }
  throwUnknownValueMember();
}

bool sameMemberAndFillable(Value::Which member, const StreamValue& next) {
  const AnnotatedValueReader annotated = next.reader();
  if (!annotated.hasValue()) return false;
  const Value::Reader value = annotated.getValue();
  if (value.which() != member) return false;
  switch (member) {
    case Value::INT64:
    case Value::DOUBLE:
    case Value::COMPLEX: return true;
    default: break;
  }
  try {
    checkFillable(next);
  } catch (const QXException&) {
    return false;
  }
  return true;
}

bool writeEntry(StreamValue& value, QXEvent& event, std::size_t index) {
  const AnnotatedValueReader annotated = value.reader();
  const std::uint64_t timestamp = timestampOf(annotated);
  const Value::Reader member = annotated.getValue();
  std::uint8_t* area = event.data;
  switch (member.which()) {
    case Value::INT64:
      put(area + index * 16, timestamp);
      put(area + index * 16 + 8, member.getInt64());
      value.addDeliveredBytes(8);
      return true;
    case Value::DOUBLE:
      put(area + index * 16, timestamp);
      put(area + index * 16 + 8, member.getDouble());
      value.addDeliveredBytes(8);
      return true;
    case Value::COMPLEX: {
      const auto complex = member.getComplex();
      put(area + index * 24, timestamp);
      put(area + index * 24 + 8, complex.getReal());
      put(area + index * 24 + 16, complex.getImag());
      value.addDeliveredBytes(16);
      return true;
    }
    case Value::STRING: {
      const capnp::Text::Reader text = member.getString();
      if (text.size() > kLongestString) throwMessageTooLong(text.size());
      put(area, timestamp);
      put(area + 8, static_cast<std::uint32_t>(text.size()));
      std::memcpy(area + 12, text.begin(), text.size());
      area[12 + text.size()] = 0;
      value.addDeliveredBytes(text.size());
      return true;
    }
    case Value::VECTOR_DATA: {
      const auto vector = member.getVectorData();
      const unsigned type = vector.getVectorElementType();
      if (type > kLastElementType) throwInvalidElementType(type);
      const std::uint64_t size = vectorElementTypeSize(type);
      const capnp::Data::Reader data = vector.getData();
      const std::uint64_t offset = std::min<std::uint64_t>(value.deliveredBytes(), data.size());
      const std::uint64_t block = std::min<std::uint64_t>(data.size() - offset, kVectorBlockBytes);
      put(area, timestamp);
      put(area + 8, std::uint32_t{0});
      put(area + 12, static_cast<std::uint32_t>(offset / kVectorBlockBytes));
      put(area + 16, std::uint64_t{data.size() / size});
      put(area + 24, std::uint64_t{offset / size});
      put(area + 32, static_cast<std::uint32_t>(block / size));
      area[36] = 0;
      area[37] = static_cast<std::uint8_t>(type);
      put(area + 40, vector.getExtraHeaderInfo());
      if (block != 0) std::memcpy(area + kVectorBlockDataOffset, data.begin() + offset, block);
      value.addDeliveredBytes(block);
      return offset + block >= data.size();
    }
  }
  throwUnknownValueMember();
}

}  // namespace detail
}  // namespace qorvex
