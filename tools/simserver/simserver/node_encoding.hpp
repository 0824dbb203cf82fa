#pragma once
// Bodies of node data frames (type 15): value type, count, path, values.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simserver/node_tree.hpp"
#include "simserver/value_types.hpp"

namespace qorvex::simserver {

// Value type, count and path: the start of every node data body.
void beginNodeData(std::vector<std::uint8_t>& body, ValueType type, std::uint32_t count, const std::string& path);

// A scalar node (double, integer, complex, string/bytes) as one value. With
// `timestamped` the types 32, 33, 34 and 38 carry the node's timestamp, else
// the plain types 1, 2, 34 and 7.
std::vector<std::uint8_t> encodeScalarValue(const Node& node, bool timestamped);

// Bodies of value type 67 that carry a vector of `data` (raw element bytes),
// split into frames of at most `maxFrameBytes` data bytes.
std::vector<std::vector<std::uint8_t>> encodeVectorFrames(const std::string& path, std::uint64_t timestamp,
                                                         VectorElementType elementType,
                                                         std::span<const std::uint8_t> data, std::size_t maxFrameBytes);

// One vector transfer: the value type of its frames (67, or a typed vector of
// the Brisk family) and the extra header sent in front of the elements.
struct VectorTransfer {
  ValueType type = ValueType::vectorData;
  std::uint64_t timestamp = 0;
  VectorElementType elementType = VectorElementType::uint8;
  // Whole 32-bit words; counted in the transfer's elements, so a multiple of the element size.
  std::span<const std::uint8_t> extraHeader;
  std::uint8_t headerVersion = 0;  // major in bits 5-7, minor in bits 0-4
};

// Frames of a transfer: extra header and data are one byte stream, cut into
// frames of at most `maxFrameBytes` bytes, each a whole number of elements
// (a frame that ended inside an element would lose its bytes at the client).
std::vector<std::vector<std::uint8_t>> encodeVectorTransfer(const std::string& path, const VectorTransfer& transfer,
                                                           std::span<const std::uint8_t> data, std::size_t maxFrameBytes);

}  // namespace qorvex::simserver
