#pragma once
// Nelder-Mead simplex search, shared by the PID advisor's fit and its
// on-device tuner.
#include <cstdint>
#include <functional>
#include <vector>

namespace qorvex {

using SimplexCost = std::function<double(const std::vector<double>&)>;
using SimplexProgress = std::function<void(double)>;
using Simplex = std::vector<std::vector<double>>;

// Absolute start step of a zero coordinate: a relative step would leave it 0
// in every vertex, so that term could never move.
inline constexpr double zeroCoordinateStep = 0.00025;

// Minimises `cost` from x0 and returns the vertex that was best at the last
// evaluation. An empty `simplex` starts from x0 with each element raised by
// 5 % (zero elements by zeroCoordinateStep). A non-finite cost counts as +inf;
// when every start vertex costs that, throws QXException. `progress` (may be
// empty) receives 0 to 1. Reaching `iterationLimit` logs a warning.
std::vector<double> nelderMead(const SimplexCost& cost, std::vector<double> x0, double tolerance, Simplex simplex,
                               std::uint64_t iterationLimit, const SimplexProgress& progress);

}  // namespace qorvex
