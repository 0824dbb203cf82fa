#include "qxInterface/qxCore/nodes/core_samples.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/node_errors.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace qorvex {

namespace {

using detail::readField;
using detail::recordOffset;

// Record strides come from the shared value-type table.
template <std::uint32_t Code>
inline constexpr std::uint64_t kStride = recordStride(Code);

template <typename F>
F at(const QXEvent& e, std::uint64_t base, std::uint64_t offset) noexcept {
  return readField<F>(e, base + offset);
}

// Bit k (0..17) of a trigger word for index 100 + k; 118 gives the word
// shifted right by 18 bits.
double triggerBit(std::uint32_t word, std::uint64_t index) {
  if (index >= 100 && index <= 117) return static_cast<double>((word >> (index - 100)) & 1U);
  if (index == 118) return static_cast<double>(word >> 18);
  throwExceptionIllegalIndex(index);
}

double bitOf(std::uint32_t word, std::uint64_t bit) { return static_cast<double>((word >> bit) & 1U); }

// A zero-terminated name inside a field of `width` bytes.
std::string boundedName(const QXEvent& e, std::uint64_t offset, std::size_t width) {
  const char* p = reinterpret_cast<const char*>(eventValues(e) + offset);
  return std::string(p, ::strnlen(p, width));
}

// The records that appends copy whole must match the in-event layouts.
static_assert(sizeof(CoreDouble) == kStride<QX_VALUE_TYPE_DOUBLE_TS> && offsetof(CoreDouble, value) == 8);
static_assert(sizeof(CoreInteger) == kStride<QX_VALUE_TYPE_INTEGER_TS> && offsetof(CoreInteger, value) == 8);
static_assert(sizeof(CoreComplex) == kStride<QX_VALUE_TYPE_COMPLEX_TS> && offsetof(CoreComplex, imag) == 16);
static_assert(sizeof(CoreAuxInSample) == kStride<QX_VALUE_TYPE_AUXIN_SAMPLE> && offsetof(CoreAuxInSample, ch1) == 16);
static_assert(sizeof(CoreDemodSample) == kStride<QX_VALUE_TYPE_DEMOD_SAMPLE> && offsetof(CoreDemodSample, dio) == 40 &&
              offsetof(CoreDemodSample, trigger) == 44 && offsetof(CoreDemodSample, auxin1) == 56);
static_assert(sizeof(CoreDioSample) == kStride<QX_VALUE_TYPE_DIO_SAMPLE> && offsetof(CoreDioSample, dio) == 8);
static_assert(sizeof(CoreCounterSample) == kStride<QX_VALUE_TYPE_COUNTER_SAMPLE> &&
              offsetof(CoreCounterSample, trigger) == 12);
static_assert(sizeof(CoreTriggerSample) == kStride<QX_VALUE_TYPE_TRIGGER_SAMPLE> &&
              offsetof(CoreTriggerSample, sequenceindex) == 32);
static_assert(sizeof(CoreImpedanceSample) == kStride<QX_VALUE_TYPE_IMPEDANCE_SAMPLE> &&
              offsetof(CoreImpedanceSample, trigger) == 44 && offsetof(CoreImpedanceSample, bias) == 72);

}  // namespace

CoreDouble CoreDouble::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_DOUBLE_TS>);
  return {at<std::uint64_t>(e, b, 0), at<double>(e, b, 8)};
}

CoreDouble CoreDouble::fromPlainEvent(const QXEvent& e, std::uint64_t i) {
  return {0, at<double>(e, recordOffset(i, kStride<QX_VALUE_TYPE_DOUBLE>), 0)};
}

CoreInteger CoreInteger::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_INTEGER_TS>);
  return {at<std::uint64_t>(e, b, 0), at<std::int64_t>(e, b, 8)};
}

CoreInteger CoreInteger::fromPlainEvent(const QXEvent& e, std::uint64_t i) {
  return {0, at<std::int64_t>(e, recordOffset(i, kStride<QX_VALUE_TYPE_INTEGER>), 0)};
}

CoreComplex CoreComplex::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_COMPLEX_TS>);
  return {at<std::uint64_t>(e, b, 0), at<double>(e, b, 8), at<double>(e, b, 16)};
}

CoreAuxInSample CoreAuxInSample::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_AUXIN_SAMPLE>);
  return {at<std::uint64_t>(e, b, 0), at<double>(e, b, 8), at<double>(e, b, 16)};
}

CoreDemodSample CoreDemodSample::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_DEMOD_SAMPLE>);
  CoreDemodSample s;
  s.timestamp = at<std::uint64_t>(e, b, 0);
  s.x = at<double>(e, b, 8);
  s.y = at<double>(e, b, 16);
  s.frequency = at<double>(e, b, 24);
  s.phase = at<double>(e, b, 32);
  s.dio = at<std::uint32_t>(e, b, 40);
  s.trigger = at<std::uint32_t>(e, b, 44);
  s.auxin0 = at<double>(e, b, 48);
  s.auxin1 = at<double>(e, b, 56);
  return s;
}

CoreDioSample CoreDioSample::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_DIO_SAMPLE>);
  return {at<std::uint64_t>(e, b, 0), at<std::uint32_t>(e, b, 8)};
}

CoreCounterSample CoreCounterSample::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_COUNTER_SAMPLE>);
  return {at<std::uint64_t>(e, b, 0), at<std::int32_t>(e, b, 8), at<std::uint32_t>(e, b, 12)};
}

CoreTriggerSample CoreTriggerSample::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_TRIGGER_SAMPLE>);
  CoreTriggerSample s;
  s.timestamp = at<std::uint64_t>(e, b, 0);
  s.sampletick = at<std::uint64_t>(e, b, 8);
  s.trigger = at<std::uint32_t>(e, b, 16);
  s.missedtriggers = at<std::uint32_t>(e, b, 20);
  s.awgtrigger = at<std::uint32_t>(e, b, 24);
  s.dio = at<std::uint32_t>(e, b, 28);
  s.sequenceindex = at<std::uint32_t>(e, b, 32);
  return s;
}

CoreImpedanceSample CoreImpedanceSample::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_IMPEDANCE_SAMPLE>);
  CoreImpedanceSample s;
  s.timestamp = at<std::uint64_t>(e, b, 0);
  s.realz = at<double>(e, b, 8);
  s.imagz = at<double>(e, b, 16);
  s.frequency = at<double>(e, b, 24);
  s.phase = at<double>(e, b, 32);
  s.flags = at<std::uint32_t>(e, b, 40);
  s.trigger = at<std::uint32_t>(e, b, 44);
  s.param0 = at<double>(e, b, 48);
  s.param1 = at<double>(e, b, 56);
  s.drive = at<double>(e, b, 64);
  s.bias = at<double>(e, b, 72);
  return s;
}

double CoreImpedanceSample::absZ() const { return std::sqrt(realz * realz + imagz * imagz); }
double CoreImpedanceSample::phaseZ() const { return std::atan2(imagz, realz); }

CoreAsyncReply CoreAsyncReply::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_ASYNC_REPLY>);
  CoreAsyncReply s;
  s.timestamp = at<std::uint64_t>(e, b, 0);
  s.sampletimestamp = at<std::uint64_t>(e, b, 8);
  s.command = at<std::uint16_t>(e, b, 16);
  s.resultcode = at<std::uint16_t>(e, b, 18);  // widened, zero-extended
  s.tag = at<std::uint32_t>(e, b, 20);
  return s;
}

CoreTreeChange CoreTreeChange::fromEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_TREE_CHANGE>);
  return {at<std::uint64_t>(e, b, 0), at<std::uint32_t>(e, b, 8), boundedName(e, b + 12, 36)};
}

CoreTreeChange CoreTreeChange::fromPlainEvent(const QXEvent& e, std::uint64_t i) {
  const auto b = recordOffset(i, kStride<QX_VALUE_TYPE_TREE_CHANGE_PLAIN>);
  return {0, at<std::uint32_t>(e, b, 0), boundedName(e, b + 4, 32)};
}

std::string byteArrayFromEvent(const QXEvent& e, bool timestamped) {
  // The fixed part (timestamp, length) precedes the bytes; the length is its last word.
  const std::uint64_t bytesAt =
      findValueType(timestamped ? QX_VALUE_TYPE_BYTE_ARRAY_TS : QX_VALUE_TYPE_BYTE_ARRAY)->recordSize;
  const std::uint64_t lengthAt = bytesAt - sizeof(std::uint32_t);
  const std::uint64_t length = readField<std::uint32_t>(e, lengthAt);
  const std::uint64_t room = kEventValueAreaSize - bytesAt;
  if (length > room) {
    QX_LOG(warning) << "Byte array of " << length << " bytes in '" << eventPath(e)
                    << "' exceeds the event's value area; truncated to " << room << " bytes.";
  }
  return std::string(reinterpret_cast<const char*>(e.data + bytesAt), length > room ? room : length);
}

CoreString CoreString::fromEvent(const QXEvent& e) {
  return {readField<std::uint64_t>(e, 0), byteArrayFromEvent(e, true)};
}

CoreString CoreString::fromPlainEvent(const QXEvent& e) { return {0, byteArrayFromEvent(e, false)}; }

double selectSignal(const CoreDouble& s, std::uint64_t) { return s.value; }
double selectSignal(const CoreInteger& s, std::uint64_t) { return static_cast<double>(s.value); }
double selectSignal(const CoreDioSample& s, std::uint64_t) { return static_cast<double>(s.dio); }

double selectSignal(const CoreAuxInSample& s, std::uint64_t index) {
  switch (index) {
    case 0: return s.ch0;
    case 1: return s.ch1;
    default: throwExceptionIllegalIndex(index);
  }
}

double selectSignal(const CoreComplex& s, std::uint64_t index) {
  switch (index) {
    case 0: return s.real;
    case 1: return s.imag;
    case 2: return std::sqrt(s.real * s.real + s.imag * s.imag);
    case 3: return std::atan2(s.imag, s.real);
    default: throwExceptionIllegalIndex(index);
  }
}

double selectSignal(const CoreCounterSample& s, std::uint64_t index) {
  switch (index) {
    case 0: return static_cast<double>(s.counter);
    case 1: return static_cast<double>(s.trigger);
    default: return triggerBit(s.trigger, index);
  }
}

double selectSignal(const CoreDemodSample& s, std::uint64_t index) {
  switch (index) {
    case 0: return s.x;
    case 1: return s.y;
    case 2: return std::sqrt(s.x * s.x + s.y * s.y);
    case 3: return std::atan2(s.y, s.x);
    case 4: return s.frequency;
    case 5: return s.phase;
    case 6: return s.auxin0;
    case 7: return s.auxin1;
    case 8: return static_cast<double>(s.dio);
    case 9: return static_cast<double>(s.trigger);
    default: return triggerBit(s.trigger, index);
  }
}

double selectSignal(const CoreImpedanceSample& s, std::uint64_t index) {
  switch (index) {
    case 0: return s.realz;
    case 1: return s.imagz;
    case 2: return s.absZ();
    case 3: return s.phaseZ();
    case 4: return s.frequency;
    case 5: return s.phase;
    case 6: return s.param0;
    case 7: return s.param1;
    case 8: return static_cast<double>(s.flags);
    case 9: return static_cast<double>(s.trigger);
    case 10: return s.drive;
    case 11: return s.bias;
    default: return triggerBit(s.trigger, index);
  }
}

double selectSignal(const CoreTriggerSample& s, std::uint64_t index) {
  switch (index) {
    case 0: return static_cast<double>(s.trigger);
    case 1: return static_cast<double>(s.dio);
    case 2: return static_cast<double>(s.sequenceindex);
    default: break;
  }
  if (index >= 100 && index <= 107) return bitOf(s.trigger, index - 100);
  if (index >= 110 && index <= 113) return bitOf(s.awgtrigger, index - 110);
  if (index >= 120 && index <= 127) return bitOf(s.missedtriggers, index - 120);
  throwExceptionIllegalIndex(index);
}

double PhaseUnwrapper::operator()(double phase) {
  constexpr double kPi = 3.141592653589793;
  constexpr double kTwoPi = 6.283185307179586;
  const double d = phase - last_;
  if (d < -kPi) {
    offset_ += kTwoPi;
  } else if (d > kPi) {
    offset_ -= kTwoPi;
  }
  last_ = phase;
  return phase + offset_;
}

std::function<double(double)> makePhaseUnwrapper(bool unwrap) {
  if (!unwrap) return [](double p) { return p; };
  return PhaseUnwrapper{};
}

}  // namespace qorvex
