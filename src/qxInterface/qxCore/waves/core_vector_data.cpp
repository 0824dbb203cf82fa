#include "qxInterface/qxCore/waves/core_vector_data.hpp"

#include <algorithm>
#include <cstring>

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "logging/logger.hpp"

namespace qorvex {
namespace {
// Capacity reserved up front for a transfer; larger vectors grow as their
// blocks arrive, so a wrong total from the wire cannot force a huge allocation.
constexpr std::uint64_t kMaxReserveBytes = 64ull << 20;
constexpr std::uint8_t kBlockFlagFailed = 0x2;

struct BlockHeader {
  std::uint64_t timestamp;
  std::uint32_t sequence;
  std::uint32_t blockNumber;
  std::uint64_t total;
  std::uint64_t offset;
  std::uint32_t elements;
  std::uint8_t flags;
  std::uint8_t elementType;
  std::uint32_t extraHeaderInfo;
};

BlockHeader readBlockHeader(const std::uint8_t* b) {
  return BlockHeader{readLittleEndian<std::uint64_t>(b),      readLittleEndian<std::uint32_t>(b + 8),
                     readLittleEndian<std::uint32_t>(b + 12), readLittleEndian<std::uint64_t>(b + 16),
                     readLittleEndian<std::uint64_t>(b + 24), readLittleEndian<std::uint32_t>(b + 32),
                     b[36],                                    b[37],
                     readLittleEndian<std::uint32_t>(b + 40)};
}
}  // namespace

std::string printVersionTriple(const ExtraHeaderVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

std::uint8_t packedExtraHeaderVersion(const ExtraHeaderVersion& v) noexcept {
  return static_cast<std::uint8_t>(v.major * 32 + v.minor);
}

void VectorTransferAssembler::reset() {
  ByteBuffer d = std::move(data);
  ByteBuffer h = std::move(extraHeader);
  *this = VectorTransferAssembler{};
  d.clear();
  h.clear();
  data = std::move(d);
  extraHeader = std::move(h);
}

CoreVectorData::CoreVectorData()
    : data_(std::make_shared<ByteBuffer>()), extraHeader_(std::make_shared<ByteBuffer>()) {}

CoreVectorData::CoreVectorData(const CoreVectorData& other)
    : timestamp(other.timestamp),
      flags(other.flags),
      elementType(other.elementType),
      extraHeaderInfo(other.extraHeaderInfo),
      version(other.version),
      data_(other.data_),
      extraHeader_(other.extraHeader_) {}

CoreVectorData& CoreVectorData::operator=(const CoreVectorData& other) {
  if (this != &other) {
    timestamp = other.timestamp;
    flags = other.flags;
    elementType = other.elementType;
    extraHeaderInfo = other.extraHeaderInfo;
    version = other.version;
    data_ = other.data_;
    extraHeader_ = other.extraHeader_;
    transfer_ = VectorTransferAssembler{};
  }
  return *this;
}

void CoreVectorData::assignFrom(const CoreVectorData& other) {
  timestamp = other.timestamp;
  flags = other.flags;
  elementType = other.elementType;
  data_ = other.data_;
  extraHeader_ = other.extraHeader_;
  extraHeaderInfo = other.extraHeaderInfo;
  version = other.version;
  if (extraHeader_ && !extraHeader_->empty()) decodeExtraHeader();
}

std::uint64_t CoreVectorData::elementCount() const noexcept {
  const std::size_t size = vectorElementTypeSize(elementType);
  if (!data_ || size == 0) return 0;
  return data_->size() / size;
}

bool CoreVectorData::checkBlock(std::uint32_t blockNumber, std::uint64_t offset, std::uint64_t total,
                                std::uint32_t sequence, std::uint32_t type, std::uint8_t blockFlags) {
  VectorTransferAssembler& s = transfer_;
  if (blockNumber == 0) {
    if (blockFlags & kBlockFlagFailed) {
      QX_LOG(error) << "Vector transfer: transfer from device failed with flags " << static_cast<unsigned>(blockFlags);
      return false;
    }
    if (offset != 0) {
      QX_LOG(error) << "Vector transfer: invalid block offset " << offset << " for the first block";
      return false;
    }
    if (vectorElementTypeSize(type) == 0) {
      QX_LOG(error) << "Vector transfer: invalid vector element type " << type;
      return false;
    }
    return true;
  }
  if (!s.valid) {
    QX_LOG(error) << "Vector transfer: skipped block " << blockNumber << " due to previous errors";
    return false;
  }
  if (sequence != s.sequence) {
    QX_LOG(error) << "Vector transfer: sequence number has changed during transfer: " << s.sequence << "->"
                  << sequence;
    return false;
  }
  if (type != s.elementType) {
    QX_LOG(error) << "Vector transfer: element type has changed during transfer: " << s.elementType << "->" << type;
    return false;
  }
  if (blockNumber != s.blocksTaken) {
    QX_LOG(error) << "Vector transfer: lost block(s) " << s.blocksTaken << " - " << (blockNumber - 1);
    return false;
  }
  if (offset != s.received) {
    QX_LOG(error) << "Vector transfer: block offset inconsistency " << s.received << " != " << offset;
    return false;
  }
  if (total != s.total) {
    QX_LOG(error) << "Vector transfer: total elements inconsistency " << s.total << " != " << total;
    return false;
  }
  // A consistent continuation block may still report that the device gave up.
  if (blockFlags & kBlockFlagFailed) {
    QX_LOG(error) << "Vector transfer: transfer from device failed with flags " << static_cast<unsigned>(blockFlags);
    return false;
  }
  return true;
}

bool CoreVectorData::addTransferBlock(const std::uint8_t* block, std::size_t available) {
  VectorTransferAssembler& s = transfer_;
  if (block == nullptr || available < kTransferBlockHeaderSize) {
    QX_LOG(error) << "Vector transfer: block of " << available << " bytes is shorter than its header";
    s.valid = 0;
    return false;
  }
  const BlockHeader b = readBlockHeader(block);
  if (b.blockNumber == 0) s.timestamp = b.timestamp;

  bool accepted = checkBlock(b.blockNumber, b.offset, b.total, b.sequence, b.elementType, b.flags);
  const std::size_t elementSize = vectorElementTypeSize(b.elementType);
  // The payload must lie within the received bytes.
  const std::uint64_t payloadBytes = static_cast<std::uint64_t>(b.elements) * elementSize;
  if (accepted && payloadBytes > available - kTransferBlockHeaderSize) {
    QX_LOG(error) << "Vector transfer: block payload of " << payloadBytes << " bytes exceeds the received "
                  << (available - kTransferBlockHeaderSize) << " bytes";
    accepted = false;
  }
  if (accepted && b.blockNumber == 0) {
    const std::uint64_t headerBytes = static_cast<std::uint64_t>(b.extraHeaderInfo & 0xFFFF) * 4;
    // total * size must neither wrap nor be smaller than the extra header.
    if (b.total > UINT64_MAX / elementSize || b.total * elementSize < headerBytes) {
      QX_LOG(error) << "Vector transfer: invalid total elements " << b.total << " for an extra header of "
                    << headerBytes << " bytes";
      accepted = false;
    } else {
      const std::uint8_t version = static_cast<std::uint8_t>(b.extraHeaderInfo >> 16);
      s.elementType = b.elementType;
      s.extraHeaderInfo = static_cast<std::uint8_t>(b.extraHeaderInfo >> 24);
      s.versionMajor = version >> 5;
      s.versionMinor = version & 0x1F;
      s.versionBuild = 0;
      s.extraHeaderSize = static_cast<std::uint32_t>(headerBytes);
      s.extraHeaderPending = headerBytes;
      s.sequence = b.sequence;
      s.blocksTaken = 0;
      s.received = 0;
      s.total = b.total;
      s.data.clear();
      s.data.reserve(static_cast<std::size_t>(std::min(b.total * elementSize - headerBytes, kMaxReserveBytes)));
      s.extraHeader.clear();
      s.extraHeader.reserve(headerBytes);
      s.valid = 1;
    }
  }
  if (accepted) {
    const std::uint64_t r = s.received + b.elements;
    if (r > s.total) {
      QX_LOG(error) << "Vector transfer: received " << r << " elements, > " << s.total << " expected total elements";
      accepted = false;
    } else {
      const std::uint8_t* payload = block + kTransferBlockHeaderSize;
      const std::uint64_t toHeader = std::min(payloadBytes, s.extraHeaderPending);
      s.extraHeader.insert(s.extraHeader.end(), payload, payload + toHeader);
      s.extraHeaderPending -= toHeader;
      s.data.insert(s.data.end(), payload + toHeader, payload + payloadBytes);
      ++s.blocksTaken;
      s.received = r;
      if (r == s.total) s.done = 1;
      if (!s.done) return false;
      return finish();
    }
  } else if (b.flags & kBlockFlagFailed) {
    s.done = 1;
  }
  s.valid = 0;
  if (!s.done) return false;
  return finish();
}

bool CoreVectorData::finish() {
  VectorTransferAssembler& s = transfer_;
  s.done = 0;
  if (s.valid) {
    extraHeaderInfo = s.extraHeaderInfo;
    version = ExtraHeaderVersion{s.versionMajor, s.versionMinor, s.versionBuild};
    // Other records may share the old buffers: give this record new ones.
    data_ = std::make_shared<ByteBuffer>(std::move(s.data));
    extraHeader_ = std::make_shared<ByteBuffer>(std::move(s.extraHeader));
    s.data = ByteBuffer();
    s.extraHeader = ByteBuffer();
    s.valid = 0;
    flags = 0;
    decodeExtraHeader();
  } else {
    flags = kFlagTransferFailed;
  }
  timestamp = s.timestamp;
  elementType = s.elementType;
  return true;
}

std::vector<std::int32_t> toInt32Vector(std::uint32_t elementType, const SharedByteBuffer& data) {
  std::vector<std::int32_t> out;
  if (!data) return out;
  const std::uint8_t* p = data->data();
  const std::size_t bytes = data->size();
  auto convert = [&](std::size_t size, auto&& element) {
    const std::size_t n = bytes / size;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(element(p + i * size));
  };
  auto fromFloating = [](double v) {
    // Toward zero into 64 bits, then its low 32 bits.
    const std::int64_t wide = (v > -9223372036854775808.0 - 1.0 && v < 9223372036854775808.0)
                                  ? static_cast<std::int64_t>(v)
                                  : INT64_MIN;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
  };
  switch (elementType) {
    case QX_VECTOR_ELEMENT_TYPE_UINT8: convert(1, [](const std::uint8_t* e) { return std::int32_t{*e}; }); break;
    case QX_VECTOR_ELEMENT_TYPE_UINT16:
      convert(2, [](const std::uint8_t* e) { return std::int32_t{readLittleEndian<std::uint16_t>(e)}; });
      break;
    case QX_VECTOR_ELEMENT_TYPE_UINT32:
      convert(4, [](const std::uint8_t* e) { return static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(e)); });
      break;
    case QX_VECTOR_ELEMENT_TYPE_UINT64:
      convert(8, [](const std::uint8_t* e) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(readLittleEndian<std::uint64_t>(e)));
      });
      break;
    case QX_VECTOR_ELEMENT_TYPE_FLOAT:
      convert(4, [&](const std::uint8_t* e) { return fromFloating(readLittleEndian<float>(e)); });
      break;
    case QX_VECTOR_ELEMENT_TYPE_DOUBLE:
      convert(8, [&](const std::uint8_t* e) { return fromFloating(readLittleEndian<double>(e)); });
      break;
    case QX_VECTOR_ELEMENT_TYPE_ASCIIZ:
      convert(1, [](const std::uint8_t* e) { return std::int32_t{static_cast<signed char>(*e)}; });
      break;
    default: break;
  }
  return out;
}

}  // namespace qorvex
