#pragma once
// Raw ".bin"/".wave" waveform files: little-endian 16-bit words, each a
// 14-bit sample above two marker bits, one channel.
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qorvex::awg {

// One sample per whole word; an odd last byte is dropped.
Signal decodeRawWaveFile(std::span<const std::uint8_t> bytes);

}  // namespace qorvex::awg
