#pragma once
// Scope shots as value-type-35 node data: frame headers (52 bytes, or 76 with
// the extended header of encodings 5 to 7) and packed samples of 12, 16 or
// 24 bits.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::simserver {

struct ScopeEncodingInfo {
  std::uint16_t code;        // 1, 2, 3, 5, 6, 7
  std::uint32_t headerSize;  // 52 or 76
  std::uint32_t bits;        // bits per sample: 12, 16, 24
};

// Null for codes without a sample coding.
const ScopeEncodingInfo* findScopeEncoding(std::uint16_t code);

// How a shot is cut into frames of equal size.
struct ScopeLayout {
  std::uint32_t frames = 0;
  std::uint32_t dwords = 0;          // sample data per frame, 32-bit words
  std::uint32_t samplesPerFrame = 0;
  std::uint64_t perChannel = 0;      // samples per channel carried (>= length)
};

// Multi-frame shots have at least two frames of at most ~1024 samples; a
// single-frame shot carries the whole window in one frame.
// With `implied` the frame size is chosen so that it can stand in for the
// encoding (see encodeScopeMessages).
ScopeLayout planScopeShot(std::uint32_t length, unsigned channels, const ScopeEncodingInfo& encoding, bool singleFrame,
                          bool implied = false);

struct ScopeShot {
  std::uint32_t sequence = 0;
  std::uint32_t rate = 0;        // one sample every 2^rate ticks
  std::uint32_t control = 0;     // channel enables, inputs, trigger
  std::uint32_t length = 0;      // samples per channel asked for
  std::uint32_t preTrigger = 0;
  std::uint64_t triggerTs = 0;
  std::uint64_t lastTs = 0;
  float gain0 = 1, gain1 = 1;
  double offset0 = 0, offset1 = 0;  // extended header only
  std::uint16_t extraWord = 0;      // extended header only
  std::uint16_t extension = 0;      // extended header only: input extensions, bandwidth limits
  std::vector<std::int32_t> samples;  // interleaved, samplesPerFrame * frames of them
};

// Node data bodies for the shot, `framesPerMessage` frames each (0: all).
// With `impliedEncoding` the frame size stands in for encoding and clock
// base where the encoding allows it (12-bit at 1.8 GHz, 16-bit at 60 MHz).
std::vector<std::vector<std::uint8_t>> encodeScopeMessages(const std::string& path, const ScopeShot& shot, const ScopeLayout& layout,
                                                          const ScopeEncodingInfo& encoding, double clockbase,
                                                          std::uint32_t framesPerMessage, bool impliedEncoding);

}  // namespace qorvex::simserver
