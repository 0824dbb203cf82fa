#pragma once
// A waveform's samples encoded for the device, as the ELF image holds them.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

#include <cstdint>
#include <memory>

namespace qorvex::awg {

class RawWave {
public:
  virtual ~RawWave() = default;
  virtual std::uint64_t size() const = 0;
  virtual const std::uint8_t* data() const = 0;
};

std::unique_ptr<RawWave> makeRawWave(const Signal& signal, SampleFormat sampleFormat);

}  // namespace qorvex::awg
