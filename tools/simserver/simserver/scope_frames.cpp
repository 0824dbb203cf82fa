#include "simserver/scope_frames.hpp"

#include <algorithm>
#include <array>

#include "simserver/byte_codec.hpp"
#include "simserver/node_encoding.hpp"

namespace qorvex::simserver {
namespace {

constexpr std::array<ScopeEncodingInfo, 6> kEncodings{{
    {1, 52, 12}, {2, 52, 16}, {3, 52, 24}, {5, 76, 12}, {6, 76, 16}, {7, 76, 24},
}};

// Samples in `dwords` 32-bit words.
std::uint64_t samplesIn(std::uint64_t dwords, std::uint32_t bits) { return dwords * 32 / bits; }

bool impliedFits(const ScopeEncodingInfo& e, std::uint32_t frameSize, double clockbase) {
  if (e.code == 1) return (frameSize - 52) % 64 == 0 && clockbase == 1.8e9;
  if (e.code == 2) return (frameSize - 52) % 64 != 0 && frameSize % 4 == 0 && clockbase == 6e7;
  return false;
}

}  // namespace

const ScopeEncodingInfo* findScopeEncoding(std::uint16_t code) {
  for (const auto& e : kEncodings)
    if (e.code == code) return &e;
  return nullptr;
}

ScopeLayout planScopeShot(std::uint32_t length, unsigned channels, const ScopeEncodingInfo& encoding, bool singleFrame, bool implied) {
  // 12- and 24-bit samples fill whole words only in groups of three words;
  // an implied 12-bit encoding needs data in multiples of 64 bytes too.
  std::uint32_t unit = encoding.bits == 16 ? 1 : 3;
  if (implied && encoding.code == 1) unit = 48;
  std::uint64_t total = static_cast<std::uint64_t>(length) * channels;
  ScopeLayout l;
  l.frames = singleFrame ? 1 : static_cast<std::uint32_t>(std::max<std::uint64_t>(2, (total + 1023) / 1024));
  std::uint64_t perFrame = (total + l.frames - 1) / l.frames;
  std::uint64_t dwords = (perFrame * encoding.bits + 31) / 32;
  dwords = (dwords + unit - 1) / unit * unit;
  // With two channels a frame holds whole sample pairs.
  while (samplesIn(dwords, encoding.bits) % channels != 0) dwords += unit;
  // An implied 16-bit encoding must not look like a 12-bit one.
  if (implied && encoding.code == 2 && dwords % 16 == 0) dwords += 1;  // 2 * dwords samples: still whole pairs
  l.dwords = static_cast<std::uint32_t>(dwords);
  l.samplesPerFrame = static_cast<std::uint32_t>(samplesIn(dwords, encoding.bits));
  l.perChannel = static_cast<std::uint64_t>(l.samplesPerFrame) * l.frames / channels;
  return l;
}

std::vector<std::vector<std::uint8_t>> encodeScopeMessages(const std::string& path, const ScopeShot& shot, const ScopeLayout& layout,
                                                          const ScopeEncodingInfo& encoding, double clockbase,
                                                          std::uint32_t framesPerMessage, bool impliedEncoding) {
  std::uint32_t frameSize = encoding.headerSize + layout.dwords * 4;
  bool implied = impliedEncoding && impliedFits(encoding, frameSize, clockbase);
  std::uint32_t perMessage = framesPerMessage ? framesPerMessage : layout.frames;
  std::vector<std::vector<std::uint8_t>> out;
  for (std::uint32_t first = 0; first < layout.frames; first += perMessage) {
    std::uint32_t n = std::min(perMessage, layout.frames - first);
    std::vector<std::uint8_t> body;
    beginNodeData(body, ValueType::scopeFrames, n, path);
    ByteWriter w(body);
    if (implied) {
      w.u16(static_cast<std::uint16_t>(frameSize));
    } else {
      w.u16(encoding.code);
      w.f64(clockbase);
      w.u16(static_cast<std::uint16_t>(frameSize));
    }
    for (std::uint32_t k = first; k < first + n; ++k) {
      w.u32((shot.sequence & 0xFFFFFF) | (shot.rate << 24));
      w.u32(layout.frames | ((shot.control & 0xFF) << 24));
      w.u32(k | (((shot.control >> 8) & 0xFF) << 24));
      w.u16(0);  // segment
      w.u16(0);  // missed triggers
      w.u32(static_cast<std::uint32_t>(shot.triggerTs));
      w.u32(shot.length);
      w.f32(shot.gain0);
      w.f32(shot.gain1);
      w.u32(shot.preTrigger);
      w.u32(layout.dwords);
      w.u32(static_cast<std::uint32_t>(shot.triggerTs >> 32));
      w.u64(shot.lastTs);
      if (encoding.headerSize == 76) {
        w.f64(shot.offset0);
        w.f64(shot.offset1);
        w.u16(shot.extraWord);
        w.u16(shot.extension);
        w.u32(0);
      }
      const std::int32_t* s = shot.samples.data() + static_cast<std::size_t>(k) * layout.samplesPerFrame;
      switch (encoding.bits) {
        case 16:
          for (std::uint32_t i = 0; i < layout.samplesPerFrame; ++i) w.u16(static_cast<std::uint16_t>(s[i]));
          break;
        case 12:
          for (std::uint32_t i = 0; i + 1 < layout.samplesPerFrame; i += 2) {
            auto a = static_cast<std::uint32_t>(s[i]) & 0xFFF, b = static_cast<std::uint32_t>(s[i + 1]) & 0xFFF;
            w.u8(static_cast<std::uint8_t>(a));
            w.u8(static_cast<std::uint8_t>((a >> 8) | ((b & 0x0F) << 4)));
            w.u8(static_cast<std::uint8_t>(b >> 4));
          }
          break;
        default:
          for (std::uint32_t i = 0; i < layout.samplesPerFrame; ++i) {
            auto v = static_cast<std::uint32_t>(s[i]) & 0xFFFFFF;
            w.u8(static_cast<std::uint8_t>(v)), w.u8(static_cast<std::uint8_t>(v >> 8)), w.u8(static_cast<std::uint8_t>(v >> 16));
          }
          break;
      }
    }
    out.push_back(std::move(body));
  }
  return out;
}

}  // namespace qorvex::simserver
