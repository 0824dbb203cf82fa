#include "qxInterface/qxCore/waves/demodulator_filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinimum = 1e-15;

constexpr std::array<double, 9> kFactor3dB{1.0,
                                           1.0,
                                           0.643594252905583,
                                           0.509824528533959,
                                           0.434979442046082,
                                           0.385614256734674,
                                           0.349945779099238,
                                           0.322629065141088,
                                           0.300845030979835};
constexpr std::array<double, 9> kFactorNep{1.0,
                                           1.570796326794897,
                                           0.785398163397448,
                                           0.589048622548086,
                                           0.490873852123405,
                                           0.429512264413489,
                                           0.386562922927733,
                                           0.354349660176354,
                                           0.329039104803442};

constexpr std::array<double, 8> kSettlingAbscissa{0.5, 1, 2, 4, 8, 16, 20, 30};
constexpr std::array<std::array<double, 8>, 9> kSettling{{
    {0.5, 1, 2, 4, 8, 16, 20, 30},
    {0.5, 1, 2, 4, 8, 16, 20, 30},
    {1.358, 2.147, 3.505, 5.937, 10.44, 19.0, 23.19, 33.5},
    {2.261, 3.259, 4.878, 7.631, 12.52, 21.54, 25.89, 36.58},
    {3.182, 4.352, 6.187, 9.208, 14.43, 23.85, 28.35, 39.31},
    {4.114, 5.434, 7.457, 10.71, 16.23, 26.02, 30.65, 41.7},
    {5.054, 6.509, 8.698, 12.17, 17.95, 28.08, 32.83, 44.34},
    {5.999, 7.576, 9.919, 13.58, 19.62, 30.05, 34.92, 46.77},
    {6.948, 8.639, 11.12, 14.97, 21.24, 31.97, 36.95, 48.85},
}};

std::size_t checkedOrder(const DemodulatorFilter& filter) {
  if (filter.order > 8) QX_THROW(QXAPIException("Illegal order for demodulator."));
  return static_cast<std::size_t>(filter.order);
}

}  // namespace

double getFactor3dB(const DemodulatorFilter& filter) { return kFactor3dB[checkedOrder(filter)]; }
double getFactorNep(const DemodulatorFilter& filter) { return kFactorNep[checkedOrder(filter)]; }

double tcToBandwidth3dB(const DemodulatorFilter& filter, double x) {
  return getFactor3dB(filter) / (kTwoPi * std::max(x, kMinimum));
}

double tcToBandwidthNep(const DemodulatorFilter& filter, double x) {
  return getFactorNep(filter) / (kTwoPi * std::max(x, kMinimum));
}

double bandwidth3dBToNep(const DemodulatorFilter& filter, double b) {
  return getFactorNep(filter) * b / getFactor3dB(filter);
}

double settlingTimeFactor(const DemodulatorFilter& filter, double residual) {
  const auto& row = kSettling[checkedOrder(filter)];
  const double l = -std::log(std::max(residual, kMinimum));
  const auto upper = std::upper_bound(kSettlingAbscissa.begin(), kSettlingAbscissa.end(), l);
  if (upper == kSettlingAbscissa.end()) return row.back();
  if (upper == kSettlingAbscissa.begin()) return row.front();
  const std::size_t hi = static_cast<std::size_t>(upper - kSettlingAbscissa.begin());
  const std::size_t lo = hi - 1;
  const double xlo = kSettlingAbscissa[lo];
  const double xhi = kSettlingAbscissa[hi];
  return row[hi] + (row[lo] - row[hi]) * (l - xhi) / (xlo - xhi);
}

bool exceedsFilterRatioLimit(double tc, double t) {
  if (tc < 2e-7) return true;
  const double q = (1.0 / tc) * t;
  // Truncated into an unsigned count (negative and NaN count as 0), at least 1.
  std::uint64_t count = q >= 18446744073709551616.0 ? UINT64_MAX : (q > 0.0 ? static_cast<std::uint64_t>(q) : 0);
  count = std::max<std::uint64_t>(count, 1);
  return count >= 1000;
}

void DemodFilterResponse::update(double tc, std::uint64_t n, double step, std::uint64_t count) {
  if (tc == timeConstant_ && n == order_ && step == frequencyStep_ && count == pointCount_ &&
      values_.size() == count) {
    return;
  }
  timeConstant_ = tc;
  order_ = n;
  frequencyStep_ = step;
  pointCount_ = count;
  values_.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::complex<double> base(1.0, kTwoPi * tc * std::fabs(static_cast<double>(i) * step));
    values_[i] = std::abs(std::pow(base, -static_cast<double>(n)));
  }
}

}  // namespace qorvex
