// The control maths on the PID advisor's hot paths, each beside a baseline
// measured in the same run:
// - a 10th-order, 250-point step response (one fit-cost evaluation) beside the
//   bare odeint rosenbrock4 loop on the same matrices ("x_bare", aim <= 1.2)
//   and the exact zero-order-hold recurrence, matrix exponential included
//   ("x_zoh", for scale);
// - allMargins of a PID loop with a Pade-approximated delay beside a
//   1000-point bode scan of the same loop ("x_bode1000").
#include "qxControlSystems/frequency_response.hpp"
#include "qxControlSystems/stability_margins.hpp"
#include "qxControlSystems/state_space.hpp"

#include <benchmark/benchmark.h>

#include <boost/numeric/odeint/integrate/integrate_n_steps.hpp>
#include <boost/numeric/odeint/stepper/rosenbrock4.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using namespace qorvex::control;
namespace ublas = boost::numeric::ublas;
using State = ublas::vector<double>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPoints = 250;
constexpr double kEnd = 2.0;

TransferFn tf(std::vector<double> num, std::vector<double> den, double delay = 0.0) {
  return TransferFn(std::move(num), std::move(den), TransferFnProperties(0.0, delay, "", "", ""));
}

// PID with a filtered derivative around an 8th-order lag: a 10th-order loop.
TransferFn pidLoop(double delay) {
  const double kp = 1.2, ki = 8.0, kd = 0.02, tf_ = 0.002;
  const TransferFn pid = tf({kd + kp * tf_, kp + ki * tf_, ki}, {tf_, 1.0, 0.0});
  TransferFn plant = tf({1.0}, {1.0 / 20.0, 1.0}, delay);
  plant.power(8);
  return mult(pid, plant);
}

// The bare odeint loop: what the step response costs without our wrapper.
double bareRosenbrockSeconds(const StateSpace& model, int reps) {
  const ublas::matrix<double> A = model.A;
  const State b = ublas::column(model.B, 0);
  const State c = ublas::row(model.C, 0);
  const double d = model.D(0, 0);
  const auto system = [&](const State& x, State& dxdt, double) { ublas::noalias(dxdt) = ublas::prod(A, x) + b; };
  const auto jacobian = [&](const State&, ublas::matrix<double>& J, double, State& dfdt) {
    J = A;
    dfdt = ublas::zero_vector<double>(dfdt.size());
  };
  const auto start = Clock::now();
  for (int r = 0; r < reps; ++r) {
    std::vector<std::pair<double, double>> out;
    State x(A.size1(), 0.0);
    boost::numeric::odeint::rosenbrock4<double> stepper;
    boost::numeric::odeint::integrate_n_steps(stepper, std::make_pair(system, jacobian), x, 0.0,
                                              kEnd / (kPoints - 1), kPoints - 1, [&](const State& s, double t) {
                                                out.emplace_back(t, ublas::inner_prod(c, s) + d);
                                              });
    benchmark::DoNotOptimize(out.data());
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

// e^M by scaling and squaring of a Taylor series.
ublas::matrix<double> expm(const ublas::matrix<double>& M) {
  double norm = 0.0;
  for (std::size_t i = 0; i < M.size1(); ++i) {
    double row = 0.0;
    for (std::size_t j = 0; j < M.size2(); ++j) row += std::abs(M(i, j));
    norm = std::max(norm, row);
  }
  const int squarings = norm > 0.5 ? static_cast<int>(std::ceil(std::log2(norm / 0.5))) : 0;
  const ublas::matrix<double> S = M / std::ldexp(1.0, squarings);
  ublas::matrix<double> result = ublas::identity_matrix<double>(M.size1());
  ublas::matrix<double> term = result;
  for (int k = 1; k <= 16; ++k) {
    term = ublas::prod(term, S) / k;
    result += term;
  }
  for (int i = 0; i < squarings; ++i) result = ublas::prod(result, result);
  return result;
}

// Exact response to a step held over each interval: x+ = Phi x + Gamma.
double zeroOrderHoldSeconds(const StateSpace& model, int reps) {
  const std::size_t n = model.A.size1();
  const double dt = kEnd / (kPoints - 1);
  const auto start = Clock::now();
  for (int r = 0; r < reps; ++r) {
    ublas::matrix<double> aug = ublas::zero_matrix<double>(n + 1, n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) aug(i, j) = model.A(i, j) * dt;
      aug(i, n) = model.B(i, 0) * dt;
    }
    const ublas::matrix<double> E = expm(aug);
    const ublas::matrix<double> phi = ublas::subrange(E, 0, n, 0, n);
    const State gamma = ublas::subrange(ublas::column(E, n), 0, n);
    const State c = ublas::row(model.C, 0);
    std::vector<std::pair<double, double>> out;
    State x(n, 0.0), next(n);
    for (std::size_t k = 0; k < kPoints; ++k) {
      out.emplace_back(static_cast<double>(k) * dt, ublas::inner_prod(c, x) + model.D(0, 0));
      ublas::noalias(next) = ublas::prod(phi, x) + gamma;
      x.swap(next);
    }
    benchmark::DoNotOptimize(out.data());
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

void BM_StepResponse10thOrder(benchmark::State& state) {
  const StateSpace model(feedback(pidLoop(0.0), tf({1.0}, {1.0})));
  const std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  for (auto _ : state) {
    auto out = integrateStateSpace(model, 0.0, kEnd, kPoints, 0.0, &cancel);
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  state.counters["order"] = static_cast<double>(model.A.size1());
  state.counters["ms"] = seconds * 1e3;
  state.counters["bare_ms"] = bareRosenbrockSeconds(model, 50) * 1e3;
  state.counters["x_bare"] = state.counters["ms"] / state.counters["bare_ms"];
  state.counters["zoh_ms"] = zeroOrderHoldSeconds(model, 50) * 1e3;
  state.counters["x_zoh"] = state.counters["ms"] / state.counters["zoh_ms"];
}

void BM_AllMarginsPadePid(benchmark::State& state) {
  const TransferFn loop = pidLoop(0.05);
  const auto start = Clock::now();
  for (auto _ : state) {
    auto m = allMargins(loop);
    benchmark::DoNotOptimize(m.phaseMargins.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  std::vector<double> grid(1000);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = std::pow(10.0, -2.0 + 6.0 * i / (grid.size() - 1));
  constexpr int kReps = 50;
  const auto scanStart = Clock::now();
  for (int r = 0; r < kReps; ++r) {
    auto b = bode(loop, grid, false);
    benchmark::DoNotOptimize(b.first.data());
  }
  const double scan = std::chrono::duration<double>(Clock::now() - scanStart).count() / kReps;
  state.counters["us"] = seconds * 1e6;
  state.counters["bode1000_us"] = scan * 1e6;
  state.counters["x_bode1000"] = seconds / scan;
}

BENCHMARK(BM_StepResponse10thOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllMarginsPadePid)->Unit(benchmark::kMicrosecond);

}  // namespace
