#include "modules/pll-advisor/pll_gain_search.hpp"

#include "logging/logger.hpp"
#include "modules/pll-advisor/pll_loop_model.hpp"
#include "qxControlSystems/spaced_grid.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace qorvex {

namespace {

using control::linspace;
using control::logspace;

// Upper target bandwidth, fallback bandwidth, c2, c1, c0 of
// demodbw(t) = c2 t^2 + c1 t + c0; measured per filter order.
struct BandwidthRow {
  double upper;
  double fallback;
  double c2;
  double c1;
  double c0;
};

constexpr BandwidthRow order1[] = {
    {183.6999, 263.5917, 0.0, 1.421575, 0.0},
    {940.4364, 1417.387, 3.973522e-05, 1.462177, -2.136208},
    {6543.147, 10645.75, 3.268153e-05, 1.410311, 41.65317},
    {14786.27, 27049.14, 2.847526e-05, 1.389166, 288.0282},
    {37645.81, 106922.4, 7.034468e-05, -0.2434331, 15675.86},
    {51827.79, 236741.0, 0.0003156288, -19.1939, 382849.9},
    {60766.37, 471459.7, 0.001640168, -158.7185, 4057946.0},
    {65439.58, 804194.3, 0.005325029, -600.3738, 17290350.0},
};
constexpr BandwidthRow order2[] = {
    {559.5925, 907.1196, 0.0, 1.629959, 0.0},
    {785.2381, 1308.37, -0.001046815, 3.108542, -485.6322},
    {21632.89, 45005.39, 2.563451e-05, 1.534464, 124.1615},
    {27917.47, 63069.69, 2.661814e-05, 1.48659, 845.1678},
    {52712.13, 206215.2, 0.000116673, -3.72884, 77126.45},
    {65085.82, 415397.3, 0.0006599811, -61.07746, 1592957.0},
    {73353.68, 820332.4, 0.002841668, -344.3729, 10790310.0},
};
constexpr BandwidthRow order3[] = {
    {97.02669, 172.5277, 0.0, 1.763842, 0.0},
    {1892.343, 3419.477, 1.496898e-05, 1.774529, 2.246274},
    {19814.07, 44191.2, 2.45658e-05, 1.732308, 100.1325},
    {40666.35, 127279.0, 6.59961e-05, -0.03160975, 19226.06},
    {57121.05, 269019.4, 0.0002199271, -12.95668, 291045.4},
    {68008.85, 495114.6, 0.0008643345, -87.4384, 2443877.0},
    {74559.84, 815082.8, 0.002420797, -296.2948, 9449285.0},
};
constexpr BandwidthRow order4[] = {
    {226.2468, 433.8571, 0.0, 1.908153, 0.0},
    {1973.597, 3829.597, 6.897579e-06, 1.923558, 2.547241},
    {15281.8, 34495.38, 2.402676e-05, 1.883812, 54.45345},
    {39584.14, 127882.1, 5.69247e-05, 0.6937186, 10887.96},
    {57318.62, 276464.6, 0.0001944767, -10.53299, 240582.2},
    {69978.92, 538135.7, 0.0007899987, -80.07643, 2271344.0},
    {75952.25, 808051.6, 0.001679754, -199.9417, 6304001.0},
};
constexpr BandwidthRow order5[] = {
    {1696.669, 3419.528, 0.0, 2.005585, 0.0},
    {18879.82, 45647.31, 2.468903e-05, 1.942033, 91.73691},
    {41231.88, 137507.5, 5.674718e-05, 0.6692941, 13119.64},
    {60212.39, 298799.3, 0.0001825163, -10.06442, 242720.4},
    {72208.2, 533467.8, 0.0006900298, -71.97628, 2131652.0},
    {79137.99, 814829.3, 0.00134241, -162.5669, 5272774.0},
};
constexpr BandwidthRow order6[] = {
    {1930.149, 4083.69, 0.0, 2.105883, 0.0},
    {13800.76, 32978.78, 2.367261e-05, 2.056056, 56.09572},
    {40679.55, 138590.4, 5.002668e-05, 1.179838, 7412.908},
    {59911.08, 295525.7, 0.000161467, -8.123347, 202313.7},
    {72366.77, 515334.9, 0.0005517691, -55.41653, 1635550.0},
    {80439.26, 812038.1, 0.001155136, -139.757, 4579706.0},
};
constexpr BandwidthRow order7[] = {
    {149.4024, 326.9951, 0.0, 2.198296, 0.0},
    {1707.905, 3758.131, 4.241943e-05, 2.114814, 12.64076},
    {9030.626, 21348.88, 2.086162e-05, 2.182047, -53.04432},
    {24495.1, 69210.53, 4.023528e-05, 1.734058, 2508.004},
    {46656.89, 179126.4, 7.004392e-05, -0.04705043, 28641.8},
    {64131.89, 350753.7, 0.000206128, -13.06181, 340298.5},
    {81531.43, 813231.5, 0.0008695683, -100.6892, 3233496.0},
};
constexpr BandwidthRow order8[] = {
    {31.41637, 72.61086, 0.0, 2.306793, 0.0},
    {44.80934, 102.1465, 0.007969232, 1.6297, 13.08514},
    {519.5234, 1182.301, -4.217902e-06, 2.264001, 1.477881},
    {3148.596, 7333.593, 4.930132e-05, 2.140065, 65.00194},
    {20203.77, 56006.84, 3.096084e-05, 2.115935, 462.6885},
    {39846.28, 141930.1, 5.44043e-05, 1.075488, 12484.92},
    {63551.0, 344626.5, 0.0001575708, -7.815966, 204044.2},
    {82224.89, 808476.2, 0.0007484286, -84.73421, 2708482.0},
};

const std::array<std::span<const BandwidthRow>, 8> bandwidthTables = {
    std::span<const BandwidthRow>(order1), order2, order3, order4, order5, order6, order7, order8};

// Per order: the crossover sits where the plant's phase is A - 180; the
// integral stages accept a margin above A - B.
struct PhaseTarget {
  double a;
  double b;
};
constexpr PhaseTarget phaseTargets[] = {{65.3, 0.15}, {63.5, 0.14}, {63.1, 0.13}, {62.7, 0.12},
                                        {61.95, 0.11}, {61.6, 0.1}, {61.3, 0.09}, {61.1, 0.08}};
constexpr PhaseTarget illegalOrderTarget{68.8, 0.0};

bool legalOrder(std::int64_t order) { return order >= 1 && order <= 8; }

// The plant (or a controller) on a grid in dB and degrees.
struct Response {
  std::vector<double> magDb;
  std::vector<double> phaseDeg;
};

Response plantOn(const ResponseFactors& plant, const std::vector<double>& grid) {
  std::vector<double> mag;
  std::vector<double> phase;
  factorProductResponse(plant, grid, mag, phase);
  Response r;
  r.magDb.reserve(grid.size());
  r.phaseDeg.reserve(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    r.magDb.push_back(20.0 * std::log10(mag[i]));
    r.phaseDeg.push_back(phase[i] / std::numbers::pi * 180.0);
  }
  return r;
}

Response controllerOn(const PllLoopModel& model, const std::vector<double>& grid) {
  const auto values = frequencyResponse(model.controller, grid);
  return Response{magnitudeDb(values), phaseDegrees(values)};
}

// Integral-gain factor of sliding the controller by s grid steps.
double ratio(const std::vector<double>& g, std::size_t s, double fs) {
  return std::sin(std::numbers::pi * g[s] / fs) / std::sin(std::numbers::pi * g[0] / fs);
}

// One window position of the controller response against the plant's
// window: the four range tests, then the margin estimate at the crossing.
struct WindowFit {
  bool firstTestPassed = false;
  bool passed = false;
  std::size_t crossing = 0;
  double pm = 0.0;
};

WindowFit fitWindow(const Response& controller, std::size_t s, const Response& plant, double c) {
  const std::size_t w = plant.magDb.size() - 1;
  const double magStart = plant.magDb.front();
  const double magEnd = plant.magDb.back();
  const double phaseStart = plant.phaseDeg.front();
  const double phaseEnd = plant.phaseDeg.back();
  const auto& p = controller.phaseDeg;
  const auto& g = controller.magDb;
  WindowFit fit;
  if (phaseEnd + p[s] + 180.0 > c) return fit;
  fit.firstTestPassed = true;
  if (c > phaseStart + p[s + w] + 180.0) return fit;
  if (magEnd + g[s] > 0.0) return fit;
  if (0.0 > magStart + g[s + w]) return fit;
  std::size_t x = 0;
  double best = 0.0;
  for (std::size_t l = 0; l < w; ++l) {
    const double v = g[s + l] + plant.magDb[l];
    // While x is 0 every point replaces the candidate.
    if (x == 0 || (v > 0.0 && v < best)) {
      x = l;
      best = v;
    }
    if (v < 0.0) break;
  }
  const auto phaseAt = [&](std::size_t j) { return p[s + j] + 180.0 + plant.phaseDeg[j]; };
  const double vNext = g[s + x + 1] + plant.magDb[x + 1];
  fit.passed = true;
  fit.crossing = x;
  fit.pm = phaseAt(x) + (phaseAt(x + 1) - phaseAt(x)) * best / (best - vNext);
  return fit;
}

}  // namespace

double advisedDemodBandwidth(double targetBandwidth, std::int64_t order) {
  const auto table = bandwidthTables[legalOrder(order) ? static_cast<std::size_t>(order - 1) : 0];
  double t = targetBandwidth;
  std::size_t row = 0;
  while (row < table.size() && !(table[row].upper >= t)) ++row;
  if (row == table.size()) {
    row = table.size() - 1;
    t = table[row].upper;
  }
  const auto& r = table[row];
  double q = r.c2 * t * t + r.c1 * t + r.c0;
  if (q <= 0.0) q = row > 0 ? table[row - 1].fallback : 10.0;
  return q * 1.02;
}

std::uint64_t advisedRateExponent(double demodBandwidth) {
  const double limit = demodBandwidth * 256.0;
  if (!(limit < pllBaseRate)) return 0;
  std::uint64_t k = 1;
  while (k < 7 && !(pllBaseRate / std::ldexp(1.0, static_cast<int>(k)) <= limit)) ++k;
  return k;
}

void searchPllGains(PllGains& v) {
  // Stages 1 to 3: demodulator bandwidth, phase targets, rate.
  v.demodBandwidth = advisedDemodBandwidth(v.targetBandwidth, v.filterOrder);
  v.kd = 0.0;
  PhaseTarget target = illegalOrderTarget;
  if (legalOrder(v.filterOrder)) {
    target = phaseTargets[v.filterOrder - 1];
  } else {
    QX_LOG(warning) << "Illegal demodulator order " << v.filterOrder << ".";
    v.filterOrder = 1;
  }
  const double a = target.a;
  const double c = target.a - target.b;
  v.rateExponent = advisedRateExponent(v.demodBandwidth);
  const auto order = static_cast<std::uint64_t>(v.filterOrder);
  const double orderValue = static_cast<double>(v.filterOrder);
  const auto build = [&](double kp, double ki) {
    return buildPllLoopModel(kp, ki, 0.0, order, v.demodBandwidth, v.rateExponent);
  };
  const auto finish = [&] { v.sampleRate = pllBaseRate / std::ldexp(1.0, static_cast<int>(v.rateExponent)); };

  // Stage 4: the crossover where the plant's phase reaches A - 180, and kp.
  const PllLoopModel m0 = build(1.0, 0.0);
  const double fs = m0.sampleRate;
  const ResponseFactors plant = m0.plantFactors(order);
  const auto g0 = logspace(std::log10(v.targetBandwidth / 100.0 / orderValue),
                           std::log10(v.demodBandwidth * 10.0 / orderValue), 128);
  const Response onG0 = plantOn(plant, g0);
  std::size_t y = 0;
  while (y < g0.size() && !(onG0.phaseDeg[y] < a - 180.0)) ++y;
  if (y < 2 || y > 124) return finish();
  const auto lin = linspace(g0[y - 2], g0[y + 1], 128);
  std::vector<double> linMag;
  std::vector<double> linPhase;
  factorProductResponse(plant, lin, linMag, linPhase);
  std::size_t m = 127;
  while (m > 0 && !(linPhase[m] / std::numbers::pi * 180.0 > a - 180.0)) --m;
  v.kp = 1.0 / linMag[m];
  QX_LOG(debug) << "Kp search: " << v.kp << " at " << m;
  double kiCandidate = lin[m] * std::numbers::pi * v.kp / fs * 0.25;

  // Stage 5: a first placement of the integral corner.
  const auto g32 = logspace(std::log10(lin[0]), std::log10(lin[127]), 32);
  const double step32 = std::log10(g32[1]) - std::log10(g32[0]);
  const Response onG32 = plantOn(plant, g32);
  {
    const double nyquist = std::log10(fs * 0.5);
    const double top = std::log10(g32[31]) + 3.0 <= nyquist ? std::log10(g32[31]) + 3.0 : nyquist;
    const auto g64 = logspace(std::log10(g32[0]), top, 64);
    const Response ctrl = controllerOn(build(v.kp, kiCandidate), g64);
    std::size_t i = 0;
    for (; i < 64; ++i) {
      const double p = ctrl.phaseDeg[i];
      const double g = ctrl.magDb[i];
      if (c >= p + onG32.phaseDeg[31] + 180.0 && p + onG32.phaseDeg[0] + 180.0 >= c && g + onG32.magDb[31] <= 0.0 &&
          g + onG32.magDb[0] >= 0.0)
        break;
    }
    QX_LOG(debug) << "Idx search: " << i;
    if (i > 0) kiCandidate /= ratio(g64, i - 1, fs);
  }

  // Stage 6: slide the controller along the plant until the margin exceeds C.
  bool placed = false;
  std::size_t crossing = 0;
  for (int pass = 0; pass < 15 && !placed; ++pass) {
    QX_LOG(debug) << "Start Ki loop " << pass << ", Kp " << v.kp << ", Kitmp " << kiCandidate;
    const auto g256 = logspace(std::log10(g32[0]), step32 * 255.0 + std::log10(g32[0]), 256);
    std::vector<double> f;
    for (const double x : g256)
      if (x < fs * 0.5) f.push_back(x);
    if (f.size() < 32) {
      // Too few points below half the rate to form a window.
      QX_LOG(warning) << "PLL gain search: fewer than 32 grid points below half the sample rate; "
                         "integral gain left unchanged.";
      break;
    }
    const Response ctrl = controllerOn(build(v.kp, kiCandidate), f);
    bool firstTestFailedEverywhere = true;
    for (std::size_t s = 0; s + 32 <= f.size(); ++s) {
      const WindowFit fit = fitWindow(ctrl, s, onG32, c);
      if (fit.firstTestPassed) firstTestFailedEverywhere = false;
      if (fit.passed && fit.pm > c) {
        v.ki = s == 0 ? kiCandidate : kiCandidate / ratio(f, s, fs);
        crossing = fit.crossing;
        placed = true;
        break;
      }
    }
    if (!placed && firstTestFailedEverywhere) {
      v.ki = kiCandidate;
      crossing = 0;
      placed = true;
    }
    if (!placed) kiCandidate /= ratio(f, f.size() - 32, fs);
  }

  // Stage 7: correct the winner on a finer grid around the crossing.
  if (placed) {
    const double centre = std::log10(g32[crossing]);
    const auto g9 = logspace(centre - step32 * 3.0, centre + step32 * 4.0, 128);
    const double step9 = std::log10(g9[1]) - std::log10(g9[0]);
    const Response onG9 = plantOn(plant, g9);
    const auto g384 = logspace(std::log10(g9[0]) - step9 * 256.0, std::log10(g9[0]) + step9 * 127.0, 384);
    const Response ctrl = controllerOn(build(v.kp, v.ki), g384);
    std::size_t winner = 256;
    for (std::size_t s = 256; s-- > 0;) {
      const WindowFit fit = fitWindow(ctrl, s, onG9, c);
      if (!fit.passed) continue;
      if (fit.pm > c) {
        winner = s;
        continue;
      }
      const double r = std::sin(std::numbers::pi * g384[winner] / fs) / std::sin(std::numbers::pi * g384[256] / fs);
      QX_LOG(debug) << fmt::format("Correcting the winning Ki by {:.4f} on {}", r, winner);
      v.ki /= r;
      break;
    }
  }
  QX_LOG(debug) << "End of loops, Kp " << v.kp << ", Ki_i " << v.ki;
  finish();
}

}  // namespace qorvex
