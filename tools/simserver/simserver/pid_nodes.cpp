#include "simserver/pid_nodes.hpp"

#include <limits>
#include <string>

namespace qorvex::simserver {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr unsigned RW = readable | writable | setting;

bool hasPidOption(const DeviceSpec& d) { return ("\n" + d.options + "\n").find("\nPID\n") != std::string::npos; }

struct PidLeaf {
  const char* name;
  NodeKind kind;
  double minimum, maximum, initial;
  const char* unit;
  const char* description;
};

const PidLeaf kPidLeaves[] = {
    {"input", NodeKind::integerValue, 0, 10, 0, "", "Input signal of the PID (0-3 demodulator X, Y, R, Theta, 4 aux input, 5 aux output, ...)."},
    {"output", NodeKind::integerValue, 0, 11, 0, "", "Output the PID drives."},
    {"inputchannel", NodeKind::integerValue, 0, 7, 0, "", "Channel of the PID input."},
    {"outputchannel", NodeKind::integerValue, 0, 7, 0, "", "Channel of the PID output."},
    {"p", NodeKind::doubleValue, -inf, inf, 1.0, "", "Proportional gain."},
    {"i", NodeKind::doubleValue, -inf, inf, 1000.0, "1/s", "Integral gain."},
    {"d", NodeKind::doubleValue, -inf, inf, 0.0, "s", "Derivative gain."},
    {"dlimittimeconstant", NodeKind::doubleValue, 0, inf, 0.0, "s", "Time constant of the derivative limit."},
    {"rate", NodeKind::doubleValue, 0, 1e9, 14062500.0, "1/s", "Sample rate of the PID."},
    {"center", NodeKind::doubleValue, -inf, inf, 0.0, "", "Centre value of the PID output."},
    {"range", NodeKind::doubleValue, 0, inf, 1.0, "", "Range of the PID output around the centre."},
    {"limitlower", NodeKind::doubleValue, -inf, inf, -1.0, "", "Lower limit of the PID output."},
    {"limitupper", NodeKind::doubleValue, -inf, inf, 1.0, "", "Upper limit of the PID output."},
    {"demod/order", NodeKind::integerValue, 1, 8, 4, "", "Order of the PID's demodulator filter."},
    {"demod/timeconstant", NodeKind::doubleValue, 0, 1e6, 1e-4, "s", "Time constant of the PID's demodulator filter."},
    {"demod/harmonic", NodeKind::integerValue, 1, 1023, 1, "", "Harmonic of the PID's demodulator."},
    {"stream/rate", NodeKind::doubleValue, 1, 1e6, 1000.0, "1/s", "Rate of the streamed PID signals; the set replies the applied rate."},
    {"stream/error", NodeKind::pidErrorSample, 0, 0, 0, "", "Streamed PID error."},
};

const PidLeaf kPllLeaves[] = {
    {"autotimeconstant", NodeKind::integerValue, 0, 1, 1, "", "Demodulator time constant set automatically."},
    {"autopid", NodeKind::integerValue, 0, 1, 1, "", "PID coefficients set automatically."},
    {"p", NodeKind::doubleValue, -inf, inf, 1.0, "", "Proportional gain of the PLL."},
    {"i", NodeKind::doubleValue, -inf, inf, 10.0, "", "Integral gain of the PLL."},
    {"d", NodeKind::doubleValue, -inf, inf, 0.0, "", "Derivative gain of the PLL."},
    {"timeconstant", NodeKind::doubleValue, 0, 1e6, 1e-4, "s", "Time constant of the PLL's demodulator."},
    {"order", NodeKind::integerValue, 1, 8, 4, "", "Filter order of the PLL's demodulator."},
    {"harmonic", NodeKind::integerValue, 1, 1023, 1, "", "Harmonic of the PLL's demodulator."},
};

void addLeaves(NodeTree& tree, const std::string& base, const PidLeaf* leaves, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const PidLeaf& leaf = leaves[k];
    if (tree.find(base + leaf.name)) continue;
    NodeSpec spec;
    spec.path = base + leaf.name;
    spec.kind = leaf.kind;
    spec.access = leaf.kind == NodeKind::pidErrorSample ? static_cast<unsigned>(readable) : RW;
    spec.minimum = leaf.minimum;
    spec.maximum = leaf.maximum;
    spec.unit = leaf.unit;
    spec.description = leaf.description;
    // The stream rate is applied in whole clock ticks, like a demodulator's.
    if (std::string(leaf.name) == "stream/rate") spec.hook = SetHook::demodRate;
    NodeValue value;
    value.number = leaf.initial;
    value.integer = static_cast<std::int64_t>(leaf.initial);
    tree.add(std::move(spec), std::move(value));
  }
}

}  // namespace

void addPidNodes(NodeTree& tree, const DeviceSpec& d) {
  const std::string root = "/" + d.id + "/";
  if (hasPidOption(d))
    for (int n = 0; n < kPidCount; ++n)
      addLeaves(tree, root + "pids/" + std::to_string(n) + "/", kPidLeaves, std::size(kPidLeaves));
  for (int n = 0; n < kPllCount; ++n)
    addLeaves(tree, root + "plls/" + std::to_string(n) + "/", kPllLeaves, std::size(kPllLeaves));
}

PidErrorBowl pidErrorBowl(double p, double i, double d, double dLimitTimeConstant) {
  const double u = p - 2.0, v = (i - 2000.0) / 1000.0, w = (d - 1e-4) / 1e-4, z = (dLimitTimeConstant - 1e-5) / 1e-5;
  const double mean = u * u + v * v + w * w + z * z + 1e-6;
  return {mean, 0.2 * mean};
}

double pidErrorCost(double p, double i, double d, double dLimitTimeConstant) {
  const PidErrorBowl b = pidErrorBowl(p, i, d, dLimitTimeConstant);
  const double variance = b.spread * b.spread;
  return variance * variance + b.mean * b.mean;
}

}  // namespace qorvex::simserver
