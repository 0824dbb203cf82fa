#include "modules/pid-advisor/tolm_pll_quantisers.hpp"

#include <cmath>

namespace qorvex {

namespace {

constexpr double registerMax = 131071.0;  // 2^17 - 1
constexpr double negligible = 1e-20;

constexpr double pScale = 920.35;
constexpr double iScale = 1.02322;
constexpr double iFineScale = 67057.74592;  // 1.02322 x 65536, rounded as the device does
constexpr double dScale = 6.7815271e9;
constexpr double dFineScale = 1.7360709376e12;

}  // namespace

double quantiseTolmPllP(double x) {
  if (x < negligible) return 0.0;
  if (x < 1.0 / pScale) return 1.0 / pScale;
  if (x <= registerMax / pScale) return std::round(x * pScale) / pScale;
  if (x <= 256.0 * registerMax / pScale) return std::round(x * pScale / 256.0) * 256.0 / pScale;
  return 256.0 * registerMax / pScale;
}

double quantiseTolmPllI(double x) {
  if (x < negligible) return 0.0;
  if (x < 1.0 / iFineScale) return 1.0 / iFineScale;
  if (x < 1.9546138660307655) return std::round(x * iScale * 65536.0) / iFineScale;
  if (x <= registerMax / iScale) return std::round(x * iScale) / iScale;
  if (x < 64.0 * registerMax / iScale) return std::round(x * iScale / 64.0) * 64.0 / iScale;
  return 64.0 * registerMax / iScale;
}

double quantiseTolmPllD(double x) {
  if (x < negligible) return 0.0;
  if (x < 1.0 / dFineScale) return 1.0 / dFineScale;
  if (x < 3.774960952379e-8) return std::round(x * dScale * 256.0) / dFineScale;
  if (x <= registerMax / dScale) return std::round(x * dScale) / dScale;
  return registerMax / dScale;
}

}  // namespace qorvex
