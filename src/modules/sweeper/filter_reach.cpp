#include "modules/sweeper/filter_reach.hpp"

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>

#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

// Rounding of the products and powers: a value at the printed bound is taken.
constexpr double kSlack = 1e-9;

// Six significant digits, rounded up or down so that the printed bound itself works.
double roundedTo6(double x, bool up) {
  if (!(x > 0) || !std::isfinite(x)) return x;
  const double step = std::pow(10.0, std::floor(std::log10(x)) - 5);
  return (up ? std::ceil(x / step) : std::floor(x / step)) * step;
}

// The value as the user gave it: the shortest text that reads back as it.
std::string given(double x) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}

}  // namespace

double narrowestBandwidth(const HwTimeConstant& hw, std::uint64_t order) {
  const double longest = hw.registerToTimeConstant(hw.timeConstantToRegister(hw.maxTimeConstant()));
  return tcToBandwidthNep(DemodulatorFilter{order}, longest);
}

void refuseMaxBandwidthBelow(double maxBandwidth, double narrowest, std::uint64_t order) {
  if (maxBandwidth >= narrowest * (1.0 - kSlack)) return;
  std::ostringstream text;
  text << "The sweeper's maxbandwidth of " << given(maxBandwidth)
       << " Hz lies below the narrowest bandwidth the demodulator filter realises at order " << order
       << ": set maxbandwidth between " << roundedTo6(narrowest, true) << " and 600000000 Hz.";
  QX_THROW(QXAPIException(text.str()));
}

void refuseOmegaSuppressionBeyond(double suppressionDb, std::uint64_t order, double reachableDb,
                                  double highestFrequency) {
  if (suppressionDb <= reachableDb * (1.0 + kSlack)) return;
  const double reachable = roundedTo6(reachableDb, false);
  std::ostringstream text;
  text << "The sweeper's omegasuppression of " << given(suppressionDb)
       << " dB is beyond what the demodulator filter reaches at order " << order
       << " at any frequency of the sweep (at most " << reachable << " dB, at " << highestFrequency
       << " Hz): set omegasuppression between 0 and " << reachable << " dB or raise the order.";
  QX_THROW(QXAPIException(text.str()));
}

}  // namespace qorvex
