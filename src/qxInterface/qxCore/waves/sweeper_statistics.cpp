#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"

#include <cmath>

#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"

namespace qorvex {

void AuxInStatistics::add(const CoreAuxInSample& s) {
  ch0.add(s.ch0);
  ch1.add(s.ch1);
}

void DemodStatistics::add(const CoreDemodSample& s) {
  if (std::isnan(s.x) || std::isnan(s.y)) return;
  x.add(s.x);
  y.add(s.y);
  frequency.add(s.frequency);
  phase.add(s.phase);
  r.add(std::sqrt(s.x * s.x + s.y * s.y));
  theta.add(phaseFunction(std::atan2(s.y, s.x)));
  auxin0.add(s.auxin0);
  auxin1.add(s.auxin1);
}

void ImpedanceStatistics::add(const CoreImpedanceSample& s) {
  if (std::isnan(s.realz) || std::isnan(s.imagz)) return;
  realz.add(s.realz);
  imagz.add(s.imagz);
  frequency.add(s.frequency);
  phase.add(s.phase);
  absz.add(std::sqrt(s.realz * s.realz + s.imagz * s.imagz));
  phasez.add(phaseFunction(std::atan2(s.imagz, s.realz)));
  param0.add(s.param0);
  param1.add(s.param1);
  drive.add(s.drive);
  bias.add(s.bias);
  flags |= s.flags;
}

void BriskDemodStatistics::add(const BriskDemodulatorVectorData& vector) {
  const double scaling = vector.decodedHeader().scaling;
  for (const BriskSamplePair& pair : vector.samplePairs()) {
    const double xs = static_cast<double>(pair.x) * scaling;
    const double ys = static_cast<double>(pair.y) * scaling;
    x.add(xs);
    y.add(ys);
    r.add(std::sqrt(xs * xs + ys * ys));
    theta.add(phaseFunction(std::atan2(ys, xs)));
  }
}

std::uint64_t StatisticsHolder::count() const {
  return std::visit(
      [](const auto& s) -> std::uint64_t {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          throw std::bad_variant_access();
        } else if constexpr (std::is_same_v<T, RunningStatistics>) {
          return s.count;
        } else if constexpr (std::is_same_v<T, DemodStatistics> || std::is_same_v<T, BriskDemodStatistics>) {
          return s.x.count;
        } else if constexpr (std::is_same_v<T, AuxInStatistics>) {
          return s.ch0.count;
        } else {
          return s.realz.count;
        }
      },
      value_);
}

}  // namespace qorvex
