#include "modules/sweeper/basic_event_statistics.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

// One sample as the statistics see it: its timestamp when it has one.
template <StatisticsElement E>
struct SampleOf;

template <>
struct SampleOf<StatisticsElement::plainDouble> {
  static bool reads(std::uint32_t t) noexcept { return t == 1 || t == 32; }
  static CoreDouble at(const QXEvent& e, std::uint64_t i) {
    return e.valueType == 1 ? CoreDouble::fromPlainEvent(e, i) : CoreDouble::fromEvent(e, i);
  }
  // NaN is skipped; infinities count.
  static bool add(StatisticsHolder& h, const CoreDouble& s) {
    if (std::isnan(s.value)) return false;
    h.get<RunningStatistics>().add(s.value);
    return true;
  }
};

template <>
struct SampleOf<StatisticsElement::plainInteger> {
  static bool reads(std::uint32_t t) noexcept { return t == 2 || t == 33; }
  static CoreInteger at(const QXEvent& e, std::uint64_t i) {
    return e.valueType == 2 ? CoreInteger::fromPlainEvent(e, i) : CoreInteger::fromEvent(e, i);
  }
  static bool add(StatisticsHolder& h, const CoreInteger& s) {
    h.get<RunningStatistics>().add(static_cast<double>(s.value));
    return true;
  }
};

template <>
struct SampleOf<StatisticsElement::counter> {
  static bool reads(std::uint32_t t) noexcept { return t == 46; }
  static CoreCounterSample at(const QXEvent& e, std::uint64_t i) { return CoreCounterSample::fromEvent(e, i); }
  static bool add(StatisticsHolder& h, const CoreCounterSample& s) {
    h.get<RunningStatistics>().add(static_cast<double>(s.counter));
    return true;
  }
};

template <>
struct SampleOf<StatisticsElement::auxIn> {
  static bool reads(std::uint32_t t) noexcept { return t == 5; }
  static CoreAuxInSample at(const QXEvent& e, std::uint64_t i) { return CoreAuxInSample::fromEvent(e, i); }
  static bool add(StatisticsHolder& h, const CoreAuxInSample& s) {
    h.get<AuxInStatistics>().add(s);
    return true;
  }
};

template <>
struct SampleOf<StatisticsElement::demodulator> {
  static bool reads(std::uint32_t t) noexcept { return t == 3; }
  static CoreDemodSample at(const QXEvent& e, std::uint64_t i) { return CoreDemodSample::fromEvent(e, i); }
  static bool add(StatisticsHolder& h, const CoreDemodSample& s) {
    if (std::isnan(s.x) || std::isnan(s.y)) return false;
    h.get<DemodStatistics>().add(s);
    return true;
  }
};

template <>
struct SampleOf<StatisticsElement::impedance> {
  static bool reads(std::uint32_t t) noexcept { return t == 68; }
  static CoreImpedanceSample at(const QXEvent& e, std::uint64_t i) { return CoreImpedanceSample::fromEvent(e, i); }
  static bool add(StatisticsHolder& h, const CoreImpedanceSample& s) {
    if (std::isnan(s.realz) || std::isnan(s.imagz)) return false;
    h.get<ImpedanceStatistics>().add(s);
    return true;
  }
};

// Events of types 1 and 2 carry no timestamps of their own.
bool carriesTimestamps(std::uint32_t valueType) noexcept { return valueType != 1 && valueType != 2; }

}  // namespace

template <StatisticsElement E>
void BasicEventStatistics<E>::reset() {
  if constexpr (E == StatisticsElement::demodulator) {
    accumulator.emplace(DemodStatistics(accumulatorOption()));
  } else if constexpr (E == StatisticsElement::impedance) {
    accumulator.emplace(ImpedanceStatistics(accumulatorOption()));
  } else if constexpr (E == StatisticsElement::auxIn) {
    accumulator.emplace(AuxInStatistics(accumulatorOption()));
  } else {
    accumulator.emplace(RunningStatistics{});
  }
}

template <StatisticsElement E>
bool BasicEventStatistics<E>::process(const QXEvent& block, std::uint64_t deadline, std::uint64_t required) {
  if constexpr (E == StatisticsElement::nonCounting) {
    (void)block;
    (void)deadline;
    (void)required;
    accumulator.get<RunningStatistics>();
    return false;
  } else {
    using Sample = SampleOf<E>;
    (void)accumulator.count();  // bad_variant_access when the holder lost its kind
    // A block of another type is not this path's data: nothing of it counts.
    if (!Sample::reads(block.valueType)) return false;
    const bool stamped = carriesTimestamps(block.valueType);
    const std::uint64_t n = block.count;
    for (std::uint64_t i = eventIndex(); i < n; ++i) {
      if (accumulator.count() >= required) {
        setEventIndex(i);
        return true;
      }
      const auto sample = Sample::at(block, i);
      if (stamped) {
        if (sample.timestamp > deadline && Sample::add(accumulator, sample)) setLastTimestamp(sample.timestamp);
      } else if (lastTimestamp() > deadline) {
        Sample::add(accumulator, sample);
      }
    }
    if (stamped && eventIndex() < n) {
      const std::uint64_t t = Sample::at(block, eventIndex()).timestamp;
      if (t > lastTimestamp()) setLastTimestamp(t);
    }
    return false;
  }
}

template class BasicEventStatistics<StatisticsElement::plainDouble>;
template class BasicEventStatistics<StatisticsElement::plainInteger>;
template class BasicEventStatistics<StatisticsElement::counter>;
template class BasicEventStatistics<StatisticsElement::auxIn>;
template class BasicEventStatistics<StatisticsElement::demodulator>;
template class BasicEventStatistics<StatisticsElement::impedance>;
template class BasicEventStatistics<StatisticsElement::nonCounting>;

std::shared_ptr<EventStatistics> makeEventStatistics(std::uint32_t valueType, std::int64_t apiLevel,
                                                     std::uint64_t deviceIndex, std::uint64_t elementIndex,
                                                     bool phaseUnwrap) {
  (void)apiLevel;  // byte arrays are kept as text or bytes, neither is averaged
  using S = StatisticsElement;
  auto make = [&]<S E>(bool timestamped, std::uint64_t device, std::uint64_t element) {
    return std::make_shared<BasicEventStatistics<E>>(timestamped, device, element, phaseUnwrap);
  };
  switch (valueType) {
    case 1: return make.template operator()<S::plainDouble>(false, 0, 0);
    case 2: return make.template operator()<S::plainInteger>(false, 0, 0);
    case 3: return make.template operator()<S::demodulator>(true, deviceIndex, elementIndex);
    case 4:
    case 7:
    case 16: return make.template operator()<S::nonCounting>(false, 0, 0);
    case 5: return make.template operator()<S::auxIn>(true, 0, 0);
    case 6:
    case 8:
    case 35:
    case 36:
    case 38:
    case 48:
    case 50:
    case 67: return make.template operator()<S::nonCounting>(true, 0, 0);
    case 32: return make.template operator()<S::plainDouble>(true, 0, 0);
    case 33: return make.template operator()<S::plainInteger>(true, 0, 0);
    case 46: return make.template operator()<S::counter>(true, 0, 0);
    case 68: return make.template operator()<S::impedance>(true, deviceIndex, elementIndex);
    default: QX_THROW(QXException("Unknown event type."));
  }
}

std::uint64_t elementIndexFromPath(const std::string& path) {
  std::vector<std::string> parts;
  boost::split(parts, path, [](char c) { return c == '/'; });
  if (parts.size() < 4) return 0;
  return std::stoull(parts[3]);
}

bool isPhaseValueType(std::uint32_t valueType) noexcept { return valueType == 3 || valueType == 68; }

}  // namespace qorvex
