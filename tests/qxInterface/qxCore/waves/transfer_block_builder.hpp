#pragma once
// Builds vector transfer block records as the data server sends them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "qxInterface/qxCore/waves/core_vector_data.hpp"

namespace qorvex::testing {

struct TransferBlock {
  std::uint64_t timestamp = 1;
  std::uint32_t sequence = 0;
  std::uint32_t blockNumber = 0;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint8_t flags = 0;
  std::uint8_t elementType = 0;
  std::uint32_t extraHeaderInfo = 0;
  std::vector<std::uint8_t> payload;  // elements * element size bytes
  std::uint32_t elements = 0;

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b(kTransferBlockHeaderSize + payload.size(), 0);
    auto put = [&b](std::size_t at, auto v) { std::memcpy(b.data() + at, &v, sizeof v); };
    put(0, timestamp);
    put(8, sequence);
    put(12, blockNumber);
    put(16, total);
    put(24, offset);
    put(32, elements);
    b[36] = flags;
    b[37] = elementType;
    put(40, extraHeaderInfo);
    if (!payload.empty()) std::memcpy(b.data() + kTransferBlockHeaderSize, payload.data(), payload.size());
    return b;
  }
};

inline bool feed(CoreVectorData& v, const TransferBlock& block) {
  const std::vector<std::uint8_t> b = block.bytes();
  return v.addTransferBlock(b.data(), b.size());
}

template <typename T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<std::uint8_t> b(values.size() * sizeof(T));
  if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
  return b;
}

// One whole transfer in one block: the extra header words, then the data.
inline TransferBlock oneBlockTransfer(std::uint8_t elementType, std::size_t elementSize,
                                      const std::vector<std::uint8_t>& extraHeader, std::uint8_t versionByte,
                                      const std::vector<std::uint8_t>& data, std::uint64_t timestamp = 1000) {
  TransferBlock t;
  t.timestamp = timestamp;
  t.elementType = elementType;
  t.payload = extraHeader;
  t.payload.insert(t.payload.end(), data.begin(), data.end());
  t.elements = static_cast<std::uint32_t>(t.payload.size() / elementSize);
  t.total = t.elements;
  t.extraHeaderInfo = static_cast<std::uint32_t>(extraHeader.size() / 4) | (std::uint32_t{versionByte} << 16);
  return t;
}

}  // namespace qorvex::testing
