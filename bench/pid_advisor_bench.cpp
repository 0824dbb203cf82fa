// The PID advisor's speed. One cost evaluation of the advise fit (model,
// Pade, feedback, state space, 250-point step response) beside the bare
// rosenbrock4 loop on the same matrices and grid, measured in the same run
// ("x_bare", aim <= 1.5). Advise's search with default settings on a Varn
// device: time and number of cost evaluations.
#include "modules/pid-advisor/pid_fit_problem.hpp"
#include "modules/pid-advisor/pid_model.hpp"
#include "qxControlSystems/state_space.hpp"

#include <benchmark/benchmark.h>
#include <boost/numeric/odeint/integrate/integrate_n_steps.hpp>
#include <boost/numeric/odeint/stepper/rosenbrock4.hpp>

#include <chrono>
#include <cmath>

namespace {

using namespace qorvex;
using Clock = std::chrono::steady_clock;
namespace ublas = boost::numeric::ublas;

PidDeviceProfile varn() {
  PidDeviceProfile profile;
  setDeviceType(profile, "VarnLI");
  return profile;
}

// The settings advise reaches from the defaults.
PidAdvisorSettings adviseDefaults(const PidDeviceProfile& profile) {
  PidAdvisorSettings s;
  s.demodTimeConstant = automaticDemodTimeConstant(s);
  s.rate = adviseRate(profile, s.targetBandwidth, false);
  return s;
}

// The closed loop one cost evaluation integrates, as a state-space model.
control::StateSpace closedLoopOf(const PidDeviceProfile& profile, const PidAdvisorSettings& s) {
  const PidModel model(profile, s);
  return control::StateSpace(control::feedback(padeApproximated(model.forwardPath(true)),
                                               padeApproximated(model.feedbackPath(true)), -1.0));
}

void BM_PidCostEvaluation(benchmark::State& state) {
  const auto profile = varn();
  PidAdvisorSettings s = adviseDefaults(profile);
  s.dutSource = static_cast<std::int64_t>(state.range(0));
  PidFitProblem problem(profile, s, nullptr, true);
  problem.initialGuess();
  const std::vector<double> x{problem.settings().p, problem.settings().i};
  const auto start = Clock::now();
  int runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(problem.cost(x));
    ++runs;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;

  // Baseline: the same matrices and grid through the bare stepper loop.
  PidAdvisorSettings at = problem.settings();
  const auto space = closedLoopOf(profile, at);
  const ublas::matrix<double> A = space.A;
  const ublas::vector<double> b = ublas::column(space.B, 0);
  const double t0 = problem.timeStart();
  const double dt = (problem.timeStop() - t0) / 249.0;
  constexpr int bareRuns = 200;
  const auto bareStart = Clock::now();
  for (int r = 0; r < bareRuns; ++r) {
    ublas::vector<double> xs(A.size1(), 0.0);
    double sum = 0.0;
    boost::numeric::odeint::rosenbrock4<double> stepper;
    boost::numeric::odeint::integrate_n_steps(
        stepper,
        std::make_pair(
            [&](const ublas::vector<double>& v, ublas::vector<double>& d, double) { ublas::noalias(d) = ublas::prod(A, v) + b; },
            [&](const ublas::vector<double>&, ublas::matrix<double>& j, double, ublas::vector<double>& dfdt) {
              j = A;
              dfdt = ublas::zero_vector<double>(dfdt.size());
            }),
        xs, t0, dt, 249, [&](const ublas::vector<double>& v, double) { sum += v(0); });
    benchmark::DoNotOptimize(sum);
  }
  const double bare = std::chrono::duration<double>(Clock::now() - bareStart).count() / bareRuns;
  state.counters["us"] = seconds * 1e6;
  state.counters["bare_us"] = bare * 1e6;
  state.counters["x_bare"] = seconds / bare;
}

void BM_PidAdviseSearch(benchmark::State& state) {
  const auto profile = varn();
  PidAdvisorSettings s = adviseDefaults(profile);
  s.dutSource = static_cast<std::int64_t>(state.range(0));
  std::uint64_t evaluations = 0;
  const auto start = Clock::now();
  int runs = 0;
  for (auto _ : state) {
    evaluations = fitPidGains(profile, s, nullptr, true, nullptr).evaluations;
    ++runs;
  }
  state.counters["ms"] = std::chrono::duration<double>(Clock::now() - start).count() / runs * 1e3;
  state.counters["evaluations"] = static_cast<double>(evaluations);
}

BENCHMARK(BM_PidCostEvaluation)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PidAdviseSearch)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
