#include "modules/pid-advisor/nelder_mead.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorvex {

namespace {

using Vec = std::vector<double>;

double finiteOrInfinite(double c) { return std::isfinite(c) ? c : std::numeric_limits<double>::infinity(); }

Vec startVertex(const Vec& x0, std::size_t k) {
  Vec v = x0;
  v[k] = x0[k] == 0.0 ? zeroCoordinateStep : x0[k] + x0[k] / 20.0;
  return v;
}

Vec along(const Vec& from, const Vec& to, double factor) {
  Vec r(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) r[i] = from[i] + factor * (to[i] - from[i]);
  return r;
}

}  // namespace

Vec nelderMead(const SimplexCost& costOf, Vec x0, double tol, Simplex simplex, std::uint64_t limit,
               const SimplexProgress& progress) {
  const std::size_t n = x0.size();
  Vec sPrev(n, 0.0);
  if (simplex.empty()) {
    for (std::size_t k = 0; k < n; ++k) simplex.push_back(startVertex(x0, k));
    simplex.push_back(x0);
    for (std::size_t i = 0; i < n; ++i) sPrev[i] = static_cast<double>(n + 1) * x0[i];
  }
  if (simplex.empty()) return x0;
  const auto cost = [&](const Vec& v) { return finiteOrInfinite(costOf(v)); };
  Vec result = simplex.front();
  const double nTol = static_cast<double>(n) * tol;
  double firstDelta = 0.0;
  double smallestDelta = 0.0;
  bool firstEvaluation = true;
  std::uint64_t count = 0;
  while (count < limit) {
    Vec costs(simplex.size());
    for (std::size_t i = 0; i < simplex.size(); ++i) costs[i] = cost(simplex[i]);
    if (firstEvaluation && std::all_of(costs.begin(), costs.end(), [](double c) { return std::isinf(c); }))
      QX_THROW(QXException("Simplex search failed: no start vertex has a finite cost."));
    firstEvaluation = false;
    const auto best = static_cast<std::size_t>(std::min_element(costs.begin(), costs.end()) - costs.begin());
    const auto worst = static_cast<std::size_t>(std::max_element(costs.begin(), costs.end()) - costs.begin());
    std::size_t second = best;
    for (std::size_t i = 0; i < costs.size(); ++i)
      if (costs[i] < costs[worst] && costs[i] > costs[second]) second = i;
    result = simplex[best];

    Vec centre(n, 0.0);
    Vec sum(n, 0.0);
    for (std::size_t v = 0; v < simplex.size(); ++v)
      for (std::size_t i = 0; i < n; ++i) {
        sum[i] += simplex[v][i];
        if (v != worst) centre[i] += simplex[v][i];
      }
    double delta = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      centre[i] /= static_cast<double>(n);
      delta += std::abs(sum[i] - sPrev[i]);
    }
    if (progress) {
      if (firstDelta == 0.0) firstDelta = smallestDelta = delta;
      if (delta <= smallestDelta) {
        smallestDelta = delta;
        const double p = 1.0 - (std::log(delta) - std::log(nTol)) / (std::log(firstDelta) - std::log(nTol));
        progress(std::min(1.0, p));
      }
    }
    if (tol > delta / static_cast<double>(n)) return result;
    sPrev = sum;

    const Vec r = along(centre, simplex[worst], -1.0);
    const double fr = cost(r);
    if (costs[best] <= fr && fr <= costs[second]) {
      simplex[worst] = r;
    } else if (fr < costs[best]) {
      const Vec e = along(centre, r, 2.0);
      simplex[worst] = cost(e) < fr ? e : r;
    } else {
      const Vec q = along(centre, simplex[worst], 0.5);
      if (cost(q) < costs[worst]) {
        simplex[worst] = q;
      } else {
        for (std::size_t v = 0; v < simplex.size(); ++v)
          if (v != best) simplex[v] = along(simplex[best], simplex[v], 0.5);
      }
    }
    ++count;
  }
  QX_LOG(warning) << "Iteration limit achieves, result may not be optimal.";
  return result;
}

}  // namespace qorvex
