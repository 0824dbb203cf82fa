#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using Names = std::vector<std::string>;

struct ColumnLists {
  Names doubles;
  Names integers;
};

Names commonList() { return {"grid", "bandwidth", "tc", "tcmeas", "settling"}; }

Names demodList() {
  Names names = commonList();
  for (const char* s : {"x", "xstddev", "xpwr", "y", "ystddev", "ypwr", "r", "rstddev", "rpwr", "phase",
                        "phasestddev", "phasepwr"}) {
    names.emplace_back(s);
  }
  return names;
}

Names withStatistics(Names names, std::initializer_list<const char*> signals) {
  for (const char* s : signals) {
    names.emplace_back(s);
    names.emplace_back(std::string(s) + "stddev");
    names.emplace_back(std::string(s) + "pwr");
  }
  return names;
}

[[noreturn]] void throwUnknownType() { QX_THROW(QXAPIException("Unknown type for sweeper wave.")); }

// Built once on first use and shared.
const ColumnLists& columnLists(std::uint8_t type) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& lists = *new std::array<ColumnLists, 5>{{
      {{"grid", "bandwidth", "value", "stddev", "pwr"}, {"count"}},
      {withStatistics(demodList(), {"frequency", "auxin0", "auxin1"}), {"count", "settimestamp", "nexttimestamp"}},
      {withStatistics(commonList(), {"realz", "imagz", "absz", "phasez", "frequency", "param0", "param1", "drive",
                                     "bias"}),
       {"count", "settimestamp", "nexttimestamp", "flags"}},
      {[] {
         Names n = demodList();
         n.emplace_back("centerfrequency");
         return n;
       }(),
       {"count", "settimestamp", "nexttimestamp"}},
      {demodList(), {"count", "settimestamp", "nexttimestamp"}},
  }};
  if (type > 4) throwUnknownType();
  return lists[type];
}

void setStatisticsCells(DoubleColumns& columns, const std::string& name, const RunningStatistics& s,
                        std::size_t index) {
  setDoubleCell(columns, name, index, s.mean());
  setDoubleCell(columns, name + "stddev", index, s.stddev());
  setDoubleCell(columns, name + "pwr", index, s.power());
}

}  // namespace

CoreSweeperWave::CoreSweeperWave(std::uint8_t type, std::uint64_t samplecount, std::uint8_t flags,
                                 std::uint8_t sweepmode, std::uint8_t bandwidthmode)
    : samplecount(samplecount), flags(flags), sampleformat(type), sweepmode(sweepmode), bandwidthmode(bandwidthmode) {
  const ColumnLists& lists = columnLists(type);
  for (const std::string& name : lists.doubles) {
    doubleColumns_[name].assign(samplecount, std::numeric_limits<double>::quiet_NaN());
  }
  for (const std::string& name : lists.integers) integerColumns_[name].assign(samplecount, 0);
}

CoreSweeperWave CoreSweeperWave::defaultConstruct() { return CoreSweeperWave(); }

CoreSweeperWave CoreSweeperWave::fromStatistics(const StatisticsHolder& statistics, std::uint64_t samplecount,
                                                std::uint8_t flags, std::uint8_t sweepmode,
                                                std::uint8_t bandwidthmode, bool withCenterFrequency) {
  std::uint8_t type = 0;
  switch (statistics.kind()) {
    case 1: type = 1; break;
    case 2: type = withCenterFrequency ? 3 : 4; break;
    case 4: type = 2; break;
    case 0:
    case 3: type = 0; break;
    default: throw std::bad_variant_access();
  }
  return CoreSweeperWave(type, samplecount, flags, sweepmode, bandwidthmode);
}

std::vector<double>& CoreSweeperWave::signal(const std::string& name) {
  return findDoubleColumn(doubleColumns_, name, fallbackDouble_, samplecount);
}

std::vector<std::int64_t>& CoreSweeperWave::integerSignal(const std::string& name) {
  return findIntegerColumn(integerColumns_, name, fallbackInteger_, samplecount);
}

void CoreSweeperWave::setPoint(std::uint64_t time, double grid, const StatisticsHolder& statistics,
                               const SweepPointSettings& settings, std::size_t index) {
  timestamp = time;
  DoubleColumns& d = doubleColumns_;
  IntegerColumns& n = integerColumns_;
  auto common = [&](std::uint64_t count) {
    setDoubleCell(d, "grid", index, grid);
    setDoubleCell(d, "bandwidth", index, settings.bandwidth);
    setIntegerCell(n, "count", index, static_cast<std::int64_t>(count));
    setDoubleCell(d, "tc", index, settings.tc);
    setDoubleCell(d, "tcmeas", index, settings.tcmeas);
    setDoubleCell(d, "settling", index, settings.settling);
    setIntegerCell(n, "settimestamp", index, static_cast<std::int64_t>(settings.settimestamp));
    setIntegerCell(n, "nexttimestamp", index, static_cast<std::int64_t>(settings.nexttimestamp));
  };
  auto single = [&](const RunningStatistics& s) {
    setDoubleCell(d, "grid", index, grid);
    setDoubleCell(d, "bandwidth", index, settings.bandwidth);
    setIntegerCell(n, "count", index, static_cast<std::int64_t>(s.count));
    setDoubleCell(d, "value", index, s.mean());
    setDoubleCell(d, "stddev", index, s.stddev());
    setDoubleCell(d, "pwr", index, s.power());
  };
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          throw std::bad_variant_access();
        } else if constexpr (std::is_same_v<T, RunningStatistics>) {
          single(s);
        } else if constexpr (std::is_same_v<T, AuxInStatistics>) {
          single(s.ch0);
        } else if constexpr (std::is_same_v<T, DemodStatistics>) {
          common(s.x.count);
          setStatisticsCells(d, "x", s.x, index);
          setStatisticsCells(d, "y", s.y, index);
          setStatisticsCells(d, "r", s.r, index);
          setStatisticsCells(d, "phase", s.theta, index);
          setStatisticsCells(d, "frequency", s.frequency, index);
          setStatisticsCells(d, "auxin0", s.auxin0, index);
          setStatisticsCells(d, "auxin1", s.auxin1, index);
        } else if constexpr (std::is_same_v<T, BriskDemodStatistics>) {
          common(s.x.count);
          setStatisticsCells(d, "x", s.x, index);
          setStatisticsCells(d, "y", s.y, index);
          setStatisticsCells(d, "r", s.r, index);
          setStatisticsCells(d, "phase", s.theta, index);
          if (!std::isnan(settings.centerfrequency)) {
            setDoubleCell(d, "centerfrequency", index, settings.centerfrequency);
          }
        } else {
          common(s.realz.count);
          setStatisticsCells(d, "realz", s.realz, index);
          setStatisticsCells(d, "imagz", s.imagz, index);
          setStatisticsCells(d, "absz", s.absz, index);
          setStatisticsCells(d, "phasez", s.phasez, index);
          setStatisticsCells(d, "frequency", s.frequency, index);
          setStatisticsCells(d, "param0", s.param0, index);
          setStatisticsCells(d, "param1", s.param1, index);
          setStatisticsCells(d, "drive", s.drive, index);
          setStatisticsCells(d, "bias", s.bias, index);
          setIntegerCell(n, "flags", index, static_cast<std::int64_t>(s.flags));
        }
      },
      statistics.value());
}

void CoreSweeperWave::unwrapPhase(const std::string& name) {
  auto it = doubleColumns_.find(name);
  if (it == doubleColumns_.end()) {
    logSignalNotFound(name);
    return;
  }
  constexpr double kTwoPi = 6.283185307179586;
  constexpr double kPi = 3.141592653589793;
  double offset = 0.0;
  double previous = 0.0;
  for (double& v : it->second) {
    if (std::isnan(v)) continue;
    const double w = std::fmod(v, kTwoPi);
    if (w - previous < -kPi) offset += kTwoPi;
    if (w - previous > kPi) offset -= kTwoPi;
    v = w + offset;
    previous = w;
  }
}

}  // namespace qorvex
