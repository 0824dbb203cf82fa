#include "modules/impedance/internal_open_reference.hpp"

#include "modules/impedance/interpolator_complex_pchip.hpp"

#include <array>
#include <cmath>

namespace qorvex {

namespace {

struct KnownPoint {
  double index;
  std::complex<double> value;
};

// The instrument's values at points 0, 1, 100 and 200.
constexpr std::array<KnownPoint, 4> setA{{{0, {27798438.482721, -6172510269.605996}},
                                          {1, {26214154.262683, -5821822426.363943}},
                                          {100, {243390.49966, -17926620.214892}},
                                          {200, {3408.314895, -53241.559252}}}};
constexpr std::array<KnownPoint, 4> setB{{{0, {98096604.616587, -5916279822.517369}},
                                          {1, {74480963.058932, -5582498263.20686}},
                                          {100, {303254.898441, -17228657.970168}},
                                          {200, {2141.626623, -51916.413982}}}};

}  // namespace

std::vector<std::complex<double>> internalOpenReference(OpenReferenceSet set) {
  const auto& known = set == OpenReferenceSet::a ? setA : setB;
  std::vector<double> x;
  std::vector<std::complex<double>> logMagnitude;
  std::vector<std::complex<double>> phase;
  for (const auto& p : known) {
    x.push_back(p.index);
    logMagnitude.emplace_back(std::log(std::abs(p.value)), 0.0);
    phase.emplace_back(std::arg(p.value), 0.0);
  }
  InterpolatorComplexPchip magnitudeCurve;
  InterpolatorComplexPchip phaseCurve;
  std::vector<std::complex<double>> out;
  out.reserve(internalOpenReferencePoints);
  std::size_t interval = 1;
  for (std::size_t j = 0; j < internalOpenReferencePoints; ++j) {
    const auto q = static_cast<double>(j);
    while (interval + 1 < x.size() && q > x[interval]) ++interval;
    const double lm = magnitudeCurve.evaluate(x, logMagnitude, interval, q).real();
    const double ph = phaseCurve.evaluate(x, phase, interval, q).real();
    out.push_back(std::polar(std::exp(lm), ph));
  }
  // The known points exactly, not through exp(log(.)).
  for (const auto& p : known) out[static_cast<std::size_t>(p.index)] = p.value;
  return out;
}

}  // namespace qorvex
