// The PLL advisor's calculate (gain search and response calculation) beside
// one full-range closed-loop crossing scan of the same loop (100000-point
// first pass, threshold never met), measured in the same run ("x_scan",
// aim <= 5).
#include "modules/pll-advisor/pll_gain_search.hpp"
#include "modules/pll-advisor/pll_loop_model.hpp"
#include "modules/pll-advisor/pll_response.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace qorvex;
using Clock = std::chrono::steady_clock;

PllGains calculate(double target, std::int64_t order) {
  PllGains g;
  g.targetBandwidth = target;
  g.filterOrder = order;
  searchPllGains(g);
  benchmark::DoNotOptimize(calculatePllResponse(g, 60.0));
  return g;
}

void BM_PllCalculate(benchmark::State& state) {
  const auto order = static_cast<std::int64_t>(state.range(0));
  PllGains gains;
  const auto start = Clock::now();
  int runs = 0;
  for (auto _ : state) {
    gains = calculate(10000.0, order);
    ++runs;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;

  const auto model = buildPllLoopModel(gains.kp, gains.ki, 0.0, static_cast<std::uint64_t>(gains.filterOrder),
                                       gains.demodBandwidth, gains.rateExponent);
  const auto factors = model.loopFactors(static_cast<std::uint64_t>(gains.filterOrder));
  const auto scanStart = Clock::now();
  constexpr int scans = 3;
  for (int i = 0; i < scans; ++i) benchmark::DoNotOptimize(findClosedLoopCrossing(factors, 0.0));
  const double scan = std::chrono::duration<double>(Clock::now() - scanStart).count() / scans;

  state.counters["ms"] = seconds * 1e3;
  state.counters["scan_ms"] = scan * 1e3;
  state.counters["x_scan"] = seconds / scan;
}

BENCHMARK(BM_PllCalculate)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
