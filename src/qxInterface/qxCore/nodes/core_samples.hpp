#pragma once
// Plain value records that typed node data holds for the scalar and sample
// value types the data server streams, with their readers from a received
// QXEvent and the selection of one signal by index. Records are plain values
// copied field by field; every record starts with its u64 device timestamp.
// The sample records are trivial types, so that chunks of millions of them
// grow by one memmove; their "no sample" value (NaN where a record has
// doubles) comes from makeDefault(), not from a constructor.
#include <qorvex/records.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

namespace qorvex {

inline constexpr double kSampleNaN = std::numeric_limits<double>::quiet_NaN();

struct CoreDouble {
  std::uint64_t timestamp;
  double value;

  // The record of no sample.
  static constexpr CoreDouble makeDefault() noexcept { return {0, kSampleNaN}; }

  // Element i of value type 32; the caller bounds i by the event's count.
  static CoreDouble fromEvent(const QXEvent& event, std::uint64_t i);
  // Element i of value type 1 (no timestamp).
  static CoreDouble fromPlainEvent(const QXEvent& event, std::uint64_t i);
};

struct CoreInteger {
  std::uint64_t timestamp;
  std::int64_t value;

  // The record of no sample.
  static constexpr CoreInteger makeDefault() noexcept { return {0, 0}; }

  static CoreInteger fromEvent(const QXEvent& event, std::uint64_t i);       // type 33
  static CoreInteger fromPlainEvent(const QXEvent& event, std::uint64_t i);  // type 2
};

struct CoreComplex {
  std::uint64_t timestamp;
  double real;
  double imag;

  // The record of no sample.
  static constexpr CoreComplex makeDefault() noexcept { return {0, kSampleNaN, 0.0}; }

  static CoreComplex fromEvent(const QXEvent& event, std::uint64_t i);  // type 34
};

struct CoreAuxInSample {
  std::uint64_t timestamp;
  double ch0;
  double ch1;

  // The record of no sample.
  static constexpr CoreAuxInSample makeDefault() noexcept { return {0, kSampleNaN, kSampleNaN}; }

  static CoreAuxInSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 5
};

struct CoreDemodSample {
  std::uint64_t timestamp;
  double x;
  double y;
  double frequency;
  double phase;
  std::uint32_t dio;
  std::uint32_t trigger;
  double auxin0;
  double auxin1;

  // The record of no sample.
  static constexpr CoreDemodSample makeDefault() noexcept {
    return {0, kSampleNaN, kSampleNaN, kSampleNaN, kSampleNaN, 0, 0, kSampleNaN, kSampleNaN};
  }

  static CoreDemodSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 3
};

struct CoreDioSample {
  std::uint64_t timestamp;
  std::uint32_t dio;

  // The record of no sample.
  static constexpr CoreDioSample makeDefault() noexcept { return {0, 0}; }

  static CoreDioSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 6
};

struct CoreCounterSample {
  std::uint64_t timestamp;
  std::int32_t counter;
  std::uint32_t trigger;

  // The record of no sample.
  static constexpr CoreCounterSample makeDefault() noexcept { return {0, 0, 0}; }

  static CoreCounterSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 46
};

struct CoreTriggerSample {
  std::uint64_t timestamp;
  std::uint64_t sampletick;
  std::uint32_t trigger;
  std::uint32_t missedtriggers;
  std::uint32_t awgtrigger;
  std::uint32_t dio;
  std::uint32_t sequenceindex;

  // The record of no sample.
  static constexpr CoreTriggerSample makeDefault() noexcept { return {0, 0, 0, 0, 0, 0, 0}; }

  static CoreTriggerSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 47
};

struct CoreImpedanceSample {
  std::uint64_t timestamp;
  double realz;
  double imagz;
  double frequency;
  double phase;
  std::uint32_t flags;
  std::uint32_t trigger;
  double param0;
  double param1;
  double drive;
  double bias;

  // The record of no sample.
  static constexpr CoreImpedanceSample makeDefault() noexcept {
    return {0, kSampleNaN, kSampleNaN, kSampleNaN, kSampleNaN, 0, 0, kSampleNaN, kSampleNaN, kSampleNaN, kSampleNaN};
  }

  double absZ() const;    // |z|
  double phaseZ() const;  // arg z in radians

  static CoreImpedanceSample fromEvent(const QXEvent& event, std::uint64_t i);  // type 68
};

struct CoreAsyncReply {
  std::uint64_t timestamp;
  std::uint64_t sampletimestamp;
  std::uint16_t command;
  std::uint32_t resultcode;
  std::uint32_t tag;

  // The record of no sample.
  static constexpr CoreAsyncReply makeDefault() noexcept { return {0, 0, 0, 0, 0}; }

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

template <typename T>
inline constexpr bool kTrivialRecord = std::is_trivial_v<T> && std::is_trivially_copyable_v<T>;
static_assert(kTrivialRecord<CoreDouble> && kTrivialRecord<CoreInteger> && kTrivialRecord<CoreComplex> &&
              kTrivialRecord<CoreAuxInSample> && kTrivialRecord<CoreDemodSample> && kTrivialRecord<CoreDioSample> &&
              kTrivialRecord<CoreCounterSample> && kTrivialRecord<CoreTriggerSample> &&
              kTrivialRecord<CoreImpedanceSample> && kTrivialRecord<CoreAsyncReply>);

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
