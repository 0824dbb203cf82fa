#pragma once
// Streamed sample records as the server puts them on the wire. Each encoder
// writes exactly recordSize() of its value type (checked by the tests).
#include <cstddef>
#include <cstdint>

#include "simserver/byte_codec.hpp"

namespace qorvex::simserver {

struct DemodSample {
  // Positions of the fields that change from sample to sample, for encoders
  // that write the record once and then store only these.
  static constexpr std::size_t timestampAt = 0, xAt = 8, yAt = 16, phaseAt = 32, triggerAt = 44;
  std::uint64_t timestamp = 0;
  double x = 0, y = 0, frequency = 0, phase = 0;
  std::uint32_t dio = 0, trigger = 0;
  double auxIn0 = 0, auxIn1 = 0;
  void encode(ByteWriter& w) const {
    w.u64(timestamp), w.f64(x), w.f64(y), w.f64(frequency), w.f64(phase);
    w.u32(dio), w.u32(trigger), w.f64(auxIn0), w.f64(auxIn1);
  }
};

struct AuxInSample {
  std::uint64_t timestamp = 0;
  double ch0 = 0, ch1 = 0;
  void encode(ByteWriter& w) const { w.u64(timestamp), w.f64(ch0), w.f64(ch1); }
};

struct DioSample {
  std::uint64_t timestamp = 0;
  std::uint32_t bits = 0;
  void encode(ByteWriter& w) const { w.u64(timestamp), w.u32(bits), w.u32(0); }
};

struct CounterSample {
  std::uint64_t timestamp = 0;
  std::int32_t counter = 0;
  std::uint32_t trigger = 0;
  void encode(ByteWriter& w) const { w.u64(timestamp), w.i32(counter), w.u32(trigger); }
};

struct ImpedanceSample {
  std::uint64_t timestamp = 0;
  double realZ = 0, imagZ = 0, frequency = 0, phase = 0;
  std::uint32_t flags = 0, trigger = 0;
  double param0 = 0, param1 = 0, drive = 0, bias = 0;
  void encode(ByteWriter& w) const {
    w.u64(timestamp), w.f64(realZ), w.f64(imagZ), w.f64(frequency), w.f64(phase);
    w.u32(flags), w.u32(trigger), w.f64(param0), w.f64(param1), w.f64(drive), w.f64(bias);
  }
};

struct DoubleSample {
  std::uint64_t timestamp = 0;
  double value = 0;
  void encode(ByteWriter& w) const { w.u64(timestamp), w.f64(value); }
};

struct AsyncReply {
  std::uint64_t timestamp = 0;
  std::uint64_t sampleTimestamp = 0;
  std::uint16_t command = 0;
  std::uint16_t result = 0;
  std::uint32_t tag = 0;
  void encode(ByteWriter& w) const { w.u64(timestamp), w.u64(sampleTimestamp), w.u16(command), w.u16(result), w.u32(tag); }
};

}  // namespace qorvex::simserver
