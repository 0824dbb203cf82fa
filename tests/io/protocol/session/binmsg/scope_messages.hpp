#pragma once
// Scope messages as the data server sends them (16-bit samples unless the
// encoding says otherwise), for tests of their readers.
#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::test {

using binmsg::Bytes;

struct ScopeFrameFields {
  std::uint32_t sequence = 1, rate = 0, totalFrames = 2, control = 3, frameNumber = 0;
  std::uint32_t length = 1024, preTrigger = 0, dwords = 512;
  std::uint64_t triggerTS = 1000, lastTS = 2023;
  float gain0 = 1, gain1 = 1;
  std::int16_t fill = 0;  // 16-bit sample value (samples count up from it)
};

inline Bytes scopeFrame(const ScopeFrameFields& s) {
  Bytes f(52 + s.dwords * 4);
  writeLittleEndian<std::uint32_t>(f.data(), s.sequence | (s.rate << 24));
  writeLittleEndian<std::uint32_t>(f.data() + 4, s.totalFrames | ((s.control & 0xFF) << 24));
  writeLittleEndian<std::uint32_t>(f.data() + 8, s.frameNumber | ((s.control >> 8) << 24));
  writeLittleEndian<std::uint32_t>(f.data() + 16, static_cast<std::uint32_t>(s.triggerTS));
  writeLittleEndian<std::uint32_t>(f.data() + 20, s.length);
  writeLittleEndian<float>(f.data() + 24, s.gain0);
  writeLittleEndian<float>(f.data() + 28, s.gain1);
  writeLittleEndian<std::uint32_t>(f.data() + 32, s.preTrigger);
  writeLittleEndian<std::uint32_t>(f.data() + 36, s.dwords);
  writeLittleEndian<std::uint32_t>(f.data() + 40, static_cast<std::uint32_t>(s.triggerTS >> 32));
  writeLittleEndian<std::uint64_t>(f.data() + 44, s.lastTS);
  for (std::uint32_t i = 0; i < s.dwords * 2; ++i)
    writeLittleEndian<std::int16_t>(f.data() + 52 + i * 2, static_cast<std::int16_t>(s.fill + i));
  return f;
}

inline Bytes scopeMessage(const std::string& path, const std::vector<Bytes>& frames, std::uint16_t encoding = 2) {
  Bytes b;
  binmsg::appendU16(b, 35);
  binmsg::appendU32(b, static_cast<std::uint32_t>(frames.size()));
  appendStringToMessage(b, path);
  binmsg::appendU16(b, encoding);
  binmsg::appendF64(b, 1.8e9);
  binmsg::appendU16(b, static_cast<std::uint16_t>(frames.empty() ? 0 : frames[0].size()));
  for (const auto& f : frames) b.insert(b.end(), f.begin(), f.end());
  return b;
}

}  // namespace qorvex::test
