// Precompensation recompute of a 10000000-sample step with every stage on
// (forward and backward waves, what each parameter change costs), beside one
// plain 72-tap FIR pass over the same samples ("x_fir72", aim <= 10).
#include "modules/precomp-advisor/precomp_filters.hpp"
#include "modules/precomp-advisor/precomp_stages.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace qorvex::precomp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSamples = 10000000;

std::vector<double> step() {
  std::vector<double> x(kSamples, 0.0);
  for (std::size_t i = 97; i < kSamples; ++i) x[i] = 1.0;
  return x;
}

StageSettings everyStage() {
  StageSettings s;
  for (std::size_t n = 0; n < s.exponentials.size(); ++n) {
    s.exponentials[n] = {true, 1e-8 * static_cast<double>(n + 1), 0.05 * static_cast<double>(n + 1)};
  }
  s.highpassEnable = true;
  s.bounceEnable = true;
  s.bounceDelay = 248 / s.fs;  // the longest echo: 249 feedback terms per sample backward
  s.bounceAmplitude = 0.1;
  s.firEnable = true;
  s.firCoefficients = quantizeFirCoefficients({0.9, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.001, 0.0005});
  return s;
}

double firPassSeconds(const std::vector<double>& x, const std::vector<double>& taps) {
  std::vector<double> wave = x;
  const auto start = Clock::now();
  applyLinearFilter({1.0}, taps, wave);
  benchmark::DoNotOptimize(wave.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RecomputeEveryStage(benchmark::State& state) {
  const std::vector<double> x = step();
  const StageSettings stages = everyStage();
  const std::vector<double> taps = firTaps(stages.firCoefficients);
  double recompute = 0, fir = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto forward = forwardWave(x, stages);
    auto backward = backwardWave(x, stages);
    benchmark::DoNotOptimize(forward.data());
    benchmark::DoNotOptimize(backward.data());
    recompute += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    fir += firPassSeconds(x, taps);
    state.ResumeTiming();
  }
  state.counters["fir72_ms"] = 1e3 * fir / static_cast<double>(state.iterations());
  state.counters["x_fir72"] = recompute / fir;
}
BENCHMARK(BM_RecomputeEveryStage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
