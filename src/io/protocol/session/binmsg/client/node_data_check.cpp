#include "io/protocol/session/binmsg/client/node_data_check.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/api_deserialization.hpp"
#include "logging/logger.hpp"

namespace qorvex {

namespace {

// The vector body: timestamp (8), payload length P (2), then P bytes: an
// error code for P of 0 or 4, else eight header words and the data bytes.
bool vectorBlockIsWhole(const std::uint8_t* values, std::size_t size) noexcept {
  if (size < 10) return false;
  const std::uint16_t payload = binmsg::loadU16(values + 8);
  if (size != 10u + payload) return false;
  if (payload == 0 || payload == 4) return true;
  if (payload < 32) return false;
  const std::uint8_t* header = values + 10;
  const std::size_t elementSize = vectorElementTypeSize(binmsg::loadU32(header + 8));
  if (elementSize == 0) return true;  // refused by the decoder with its own error
  // Only the bytes inside the vector count: the last frame may carry more.
  const std::uint64_t totalBytes = binmsg::loadU32(header + 12);
  const std::uint64_t offsetBytes = std::uint64_t{binmsg::loadU32(header + 20)} * 4;
  std::uint64_t blockBytes = payload - 32u;
  if (offsetBytes + blockBytes > totalBytes) blockBytes = totalBytes > offsetBytes ? totalBytes - offsetBytes : 0;
  return blockBytes % elementSize == 0;
}

bool byteArraysFill(std::uint32_t count, std::size_t prefix, const std::uint8_t* values, std::size_t size) noexcept {
  std::size_t position = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - position < prefix + 4) return false;
    const std::uint32_t n = binmsg::loadU32(values + position + prefix);
    position += prefix + 4;
    if (size - position < n) return false;
    position += n;
  }
  return position == size;
}

// A single record of a header and items (PWA bins) names its item count in
// the header, at this byte.
constexpr std::size_t kItemCountAt = 28;

bool itemsFill(const ValueTypeInfo& info, const std::uint8_t* values, std::size_t size) noexcept {
  if (size < info.recordSize || info.recordSize < kItemCountAt + 4) return false;
  return std::uint64_t{binmsg::loadU32(values + kItemCountAt)} * info.itemSize == size - info.recordSize;
}

}  // namespace

std::uint64_t announcedValues(std::uint32_t valueType, std::uint32_t count, const std::uint8_t* values,
                              std::size_t size) noexcept {
  const ValueTypeInfo* info = findValueType(valueType);
  if (info && info->layout == ValueLayout::SingleRecord && info->itemSize > 1 && size >= kItemCountAt + 4)
    return binmsg::loadU32(values + kItemCountAt);
  return count;
}

bool valueBytesMatchCount(std::uint32_t valueType, std::uint32_t count, const std::uint8_t* values,
                          std::size_t size) noexcept {
  if (isVectorValueType(valueType)) return count == 1 && vectorBlockIsWhole(values, size);
  const ValueTypeInfo* info = findValueType(valueType);
  if (!info) return true;
  if (info->layout == ValueLayout::Records) return std::uint64_t{count} * info->recordSize == size;
  if (info->layout == ValueLayout::SingleRecord && info->itemSize == 1)
    return byteArraysFill(count, info->recordSize - 4, values, size);
  if (info->layout == ValueLayout::SingleRecord && info->itemSize > 1) return itemsFill(*info, values, size);
  return true;
}

void checkValueBytesMatchCount(std::uint32_t valueType, std::uint32_t count, const std::uint8_t* values,
                               std::size_t size) {
  if (valueBytesMatchCount(valueType, count, values, size)) return;
  QX_LOG(error) << "Data message of value type " << valueType << " announces "
                << announcedValues(valueType, count, values, size) << " values in " << size
                << " bytes.";
  reportCorruptedData();
}

}  // namespace qorvex
