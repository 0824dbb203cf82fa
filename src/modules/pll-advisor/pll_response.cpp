#include "modules/pll-advisor/pll_response.hpp"

#include "logging/logger.hpp"
#include "modules/pll-advisor/pll_loop_model.hpp"
#include "qxControlSystems/spaced_grid.hpp"

#include <fmt/format.h>

#include <cmath>

namespace qorvex {

PllResponse calculatePllResponse(const PllGains& g, double stablePhaseMargin) {
  const auto order = static_cast<std::uint64_t>(g.filterOrder);
  const PllLoopModel model = buildPllLoopModel(g.kp, g.ki, g.kd, order, g.demodBandwidth, g.rateExponent);
  QX_LOG(debug) << fmt::format("BW = {:f} -> calc_bw = {}", g.demodBandwidth,
                               findBandwidth(model.closedLoop, pllThreshold3dB));
  PllResponse r;
  r.frequencies = control::logspace(std::log10(0.1), std::log10(200000.0), 250);
  const ResponseFactors factors = model.loopFactors(order);
  for (const auto& v : closedLoopResponse(factors, r.frequencies)) {
    r.real.push_back(v.real());
    r.imag.push_back(v.imag());
  }
  r.bandwidth = findClosedLoopCrossing(factors, pllThreshold3dB);
  const PhaseMarginResult margin = phaseMarginOf(factors);
  if (!margin.margins.empty()) {
    r.phaseMargin = margin.margins.back();
    r.phaseMarginFrequency = margin.frequencies.back();
    r.stable = r.phaseMargin >= stablePhaseMargin && margin.valid;
  }
  return r;
}

}  // namespace qorvex
