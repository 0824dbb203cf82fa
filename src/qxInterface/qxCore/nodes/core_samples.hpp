#pragma once
// Plain value records that typed node data holds for the scalar and sample
// value types the data server streams, with their readers from a received
// QXEvent and the selection of one signal by index. Records are plain values
// copied field by field; every record starts with its u64 device timestamp.
#include <qorvex/records.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace qorvex {

inline constexpr double kSampleNaN = std::numeric_limits<double>::quiet_NaN();

struct CoreDouble {
  std::uint64_t timestamp = 0;
  double value = kSampleNaN;

  // Element i of value type 32; the caller bounds i by the event's count.
  static CoreDouble fromEvent(const QXEvent& event, std::uint64_t i);
  // Element i of value type 1 (no timestamp).
  static CoreDouble fromPlainEvent(const QXEvent& event, std::uint64_t i);
};

struct CoreInteger {
  std::uint64_t timestamp = 0;
  std::int64_t value = 0;

  static CoreInteger fromEvent(const QXEvent& event, std::uint64_t i);       // type 33
  static CoreInteger fromPlainEvent(const QXEvent& event, std::uint64_t i);  // type 2
};

struct CoreComplex {
  std::uint64_t timestamp = 0;
  double real = kSampleNaN;
  double imag = 0.0;

  static CoreComplex fromEvent(const QXEvent& event, std::uint64_t i);  // type 34
};

struct CoreAuxInSample {
  std::uint64_t timestamp = 0;
  double ch0 = kSampleNaN;
  double ch1 = kSampleNaN;

  static CoreAuxInSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 5
};

struct CoreDemodSample {
  std::uint64_t timestamp = 0;
  double x = kSampleNaN;
  double y = kSampleNaN;
  double frequency = kSampleNaN;
  double phase = kSampleNaN;
  std::uint32_t dio = 0;
  std::uint32_t trigger = 0;
  double auxin0 = kSampleNaN;
  double auxin1 = kSampleNaN;

  static CoreDemodSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 3
};

struct CoreDioSample {
  std::uint64_t timestamp = 0;
  std::uint32_t dio = 0;

  static CoreDioSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 6
};

struct CoreCounterSample {
  std::uint64_t timestamp = 0;
  std::int32_t counter = 0;
  std::uint32_t trigger = 0;

  static CoreCounterSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 46
};

struct CoreTriggerSample {
  std::uint64_t timestamp = 0;
  std::uint64_t sampletick = 0;
  std::uint32_t trigger = 0;
  std::uint32_t missedtriggers = 0;
  std::uint32_t awgtrigger = 0;
  std::uint32_t dio = 0;
  std::uint32_t sequenceindex = 0;

  static CoreTriggerSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 47
};

struct CoreImpedanceSample {
  std::uint64_t timestamp = 0;
  double realz = kSampleNaN;
  double imagz = kSampleNaN;
  double frequency = kSampleNaN;
  double phase = kSampleNaN;
  std::uint32_t flags = 0;
  std::uint32_t trigger = 0;
  double param0 = kSampleNaN;
  double param1 = kSampleNaN;
  double drive = kSampleNaN;
  double bias = kSampleNaN;

  double absZ() const;    // |z|
  double phaseZ() const;  // arg z in radians

  static CoreImpedanceSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 68
};

struct CoreAsyncReply {
  std::uint64_t timestamp = 0;
  std::uint64_t sampletimestamp = 0;
  std::uint16_t command = 0;
  std::uint32_t resultcode = 0;
  std::uint32_t tag = 0;

  static CoreAsyncReply fromEvent(const QXEvent& event, std::uint64_t i);  // type 50
};

struct CoreTreeChange {
  std::uint64_t timestamp = 0;
  std::uint32_t action = 0;
  std::string name;

  static CoreTreeChange fromEvent(const QXEvent& event, std::uint64_t i);       // type 48
  static CoreTreeChange fromPlainEvent(const QXEvent& event, std::uint64_t i);  // type 16
};

struct CoreString {
  std::uint64_t timestamp = 0;
  std::string value;

  static CoreString fromEvent(const QXEvent& event);       // type 38
  static CoreString fromPlainEvent(const QXEvent& event);  // type 7
};

// Records whose memory layout is the in-event layout of their value type
// (same size as the stride, same field offsets): appends copy runs of them
// in one move instead of field by field.
template <typename T>
inline constexpr bool kSameLayoutAsEvent = false;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreDouble> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreInteger> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreComplex> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreAuxInSample> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreDemodSample> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreDioSample> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreCounterSample> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreTriggerSample> = true;
template <>
inline constexpr bool kSameLayoutAsEvent<CoreImpedanceSample> = true;

// The bytes of a byte-array event (type 7, or 38 with `timestamped`),
// bounded by the value area.
std::string byteArrayFromEvent(const QXEvent& event, bool timestamped);

// One signal of a record as a double; an index the record does not know
// throws QXAPIException "Illegal signal index <index>.".
double selectSignal(const CoreDouble& s, std::uint64_t index);
double selectSignal(const CoreInteger& s, std::uint64_t index);
double selectSignal(const CoreDioSample& s, std::uint64_t index);
double selectSignal(const CoreAuxInSample& s, std::uint64_t index);
double selectSignal(const CoreComplex& s, std::uint64_t index);
double selectSignal(const CoreCounterSample& s, std::uint64_t index);
double selectSignal(const CoreDemodSample& s, std::uint64_t index);
double selectSignal(const CoreImpedanceSample& s, std::uint64_t index);
double selectSignal(const CoreTriggerSample& s, std::uint64_t index);

// Removes the 2*pi jumps of a phase sequence. State: last raw input, offset.
class PhaseUnwrapper {
public:
  double operator()(double phase);

private:
  double last_ = 0.0;
  double offset_ = 0.0;
};

// Identity, or a fresh PhaseUnwrapper when `unwrap`.
std::function<double(double)> makePhaseUnwrapper(bool unwrap);

}  // namespace qorvex
