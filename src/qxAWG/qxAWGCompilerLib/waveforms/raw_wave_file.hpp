#pragma once
// Raw ".bin"/".wave" waveform files: little-endian 16-bit words, each a
// 14-bit sample above two marker bits, one channel.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qorvex::awg {

// One sample per whole word; an odd last byte is dropped.
Signal decodeRawWaveFile(std::span<const std::uint8_t> bytes);

// Reads and decodes the file in pieces, without holding its bytes. Before
// reading: a file beyond the wave file limit, or whose samples and the
// heldBefore bytes would pass the compiler's sample memory, is refused with
// its name. Polls cancel between pieces; throws CompileCancelledException
// when it answers true. Throws WavetableException (221) when the file
// cannot be opened.
Signal readRawWaveFile(const std::string& path, std::uint64_t heldBefore, const CancelCallbackRef& cancel);

}  // namespace qorvex::awg
