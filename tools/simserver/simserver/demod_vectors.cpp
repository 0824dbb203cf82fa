#include "simserver/demod_vectors.hpp"

#include "simserver/byte_codec.hpp"
#include "simserver/node_encoding.hpp"

namespace qorvex::simserver {

std::vector<std::uint8_t> encodeDemodVectorHeader(const DemodVector& v) {
  std::vector<std::uint8_t> h;
  ByteWriter w(h);
  w.u64(v.timestamp);
  w.u32(v.dt);
  w.u8(0);      // abort configuration
  w.u8(0);      // trigger source
  w.zeros(2);
  w.u32(0);     // trigger length
  w.u32(0);     // trigger index
  w.u32(0);     // trigger tag
  w.u32(0);     // waveform generator tag
  w.f64(v.scaling);
  w.f64(v.centerFrequency);
  w.u16(v.oscillatorSource);
  w.u16(v.signalSource);
  w.zeros(kDemodVectorHeaderBytes - h.size());
  return h;
}

std::vector<std::vector<std::uint8_t>> encodeDemodVectorFrames(const std::string& path, const DemodVector& v,
                                                              std::size_t maxFrameBytes) {
  const std::vector<std::uint8_t> header = encodeDemodVectorHeader(v);
  std::vector<std::uint8_t> data;
  data.reserve(v.xy.size() * 8);
  ByteWriter w(data);
  for (std::int64_t value : v.xy) w.i64(value);
  VectorTransfer t;
  t.type = ValueType::briskDemodVector;
  t.timestamp = v.timestamp;
  t.elementType = VectorElementType::uint64;
  t.extraHeader = header;
  t.headerVersion = kDemodVectorHeaderVersion;
  return encodeVectorTransfer(path, t, data, maxFrameBytes);
}

}  // namespace qorvex::simserver
