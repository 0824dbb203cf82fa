#include "simserver/node_encoding.hpp"

#include <algorithm>

#include "simserver/byte_codec.hpp"

namespace qorvex::simserver {

void beginNodeData(std::vector<std::uint8_t>& body, ValueType type, std::uint32_t count, const std::string& path) {
  ByteWriter w(body);
  w.u16(static_cast<std::uint16_t>(type));
  w.u32(count);
  w.string(path);
}

std::vector<std::uint8_t> encodeScalarValue(const Node& node, bool timestamped) {
  std::vector<std::uint8_t> body;
  ByteWriter w(body);
  const NodeValue& v = node.value;
  switch (node.spec.kind) {
    case NodeKind::doubleValue:
      beginNodeData(body, timestamped ? ValueType::doubleWithTimestamp : ValueType::doubleValue, 1, node.spec.path);
      if (timestamped) w.u64(v.timestamp);
      w.f64(v.number);
      break;
    case NodeKind::integerValue:
    case NodeKind::program:
      beginNodeData(body, timestamped ? ValueType::integerWithTimestamp : ValueType::integerValue, 1, node.spec.path);
      if (timestamped) w.u64(v.timestamp);
      w.i64(v.integer);
      break;
    case NodeKind::complex:
      beginNodeData(body, ValueType::complexWithTimestamp, 1, node.spec.path);
      w.u64(v.timestamp), w.f64(v.complex.real()), w.f64(v.complex.imag());
      break;
    case NodeKind::string:
      beginNodeData(body, timestamped ? ValueType::byteArrayWithTimestamp : ValueType::byteArray, 1, node.spec.path);
      if (timestamped) w.u64(v.timestamp);
      w.byteArray(std::span(reinterpret_cast<const std::uint8_t*>(v.text.data()), v.text.size()));
      break;
    default:
      break;
  }
  return body;
}

std::vector<std::vector<std::uint8_t>> encodeVectorFrames(const std::string& path, std::uint64_t timestamp,
                                                         VectorElementType elementType,
                                                         std::span<const std::uint8_t> data, std::size_t maxFrameBytes) {
  VectorTransfer t;
  t.timestamp = timestamp;
  t.elementType = elementType;
  return encodeVectorTransfer(path, t, data, maxFrameBytes);
}

std::vector<std::vector<std::uint8_t>> encodeVectorTransfer(const std::string& path, const VectorTransfer& t,
                                                           std::span<const std::uint8_t> data, std::size_t maxFrameBytes) {
  const VectorElementInfo* element = findVectorElement(static_cast<std::uint8_t>(t.elementType));
  // Offsets travel in 32-bit words and counts in elements: frames hold whole words and whole elements.
  const std::size_t unit = std::max<std::size_t>(4, element ? element->size : 4);
  // The payload length is 16 bits wide: header (32 bytes) plus data.
  maxFrameBytes = std::min<std::size_t>(maxFrameBytes, 65500);
  maxFrameBytes = std::max(unit, maxFrameBytes / unit * unit);
  std::vector<std::uint8_t> payload(t.extraHeader.begin(), t.extraHeader.end());
  payload.insert(payload.end(), data.begin(), data.end());
  const std::uint32_t headerInfo = static_cast<std::uint32_t>(t.extraHeader.size() / 4) | static_cast<std::uint32_t>(t.headerVersion) << 16;
  std::size_t frames = payload.empty() ? 1 : (payload.size() + maxFrameBytes - 1) / maxFrameBytes;
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t offset = i * maxFrameBytes;
    std::size_t n = std::min(maxFrameBytes, payload.size() - std::min(payload.size(), offset));
    std::vector<std::uint8_t> body;
    beginNodeData(body, t.type, 1, path);
    ByteWriter w(body);
    w.u64(t.timestamp);
    w.u16(static_cast<std::uint16_t>(32 + n));
    w.u32(static_cast<std::uint32_t>(frames));                 // frames of the transfer
    w.u32(static_cast<std::uint32_t>(i));                      // this frame
    w.u32(static_cast<std::uint32_t>(t.elementType));          // element type
    w.u32(static_cast<std::uint32_t>(payload.size()));         // extra header and vector in bytes
    w.u32(0);                                                  // no error
    w.u32(static_cast<std::uint32_t>(offset / 4));             // offset in 32-bit words
    w.u32(0);
    w.u32(headerInfo);                                         // extra header words and version
    w.raw(payload.data() + offset, n);
    out.push_back(std::move(body));
  }
  return out;
}

}  // namespace qorvex::simserver
