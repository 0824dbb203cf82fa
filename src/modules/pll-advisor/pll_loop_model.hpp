#pragma once
// Discrete-time model of the PLL: loop delay, demodulator filter, PI(D)
// controller and the oscillator that integrates frequency into phase, with
// the frequency responses and the two crossing searches evaluated on it.
#include <complex>
#include <cstdint>
#include <vector>

namespace qorvex {

// The loop's base rate: 1.8 GHz / 128.
inline constexpr double pllBaseRate = 14062500.0;
// The 3 dB point, 10^-0.15.
inline const double pllThreshold3dB = 0.70794578438413791;

// H(z) = sum b[i] z^-i / sum a[i] z^-i, z = e^(j 2 pi f samplingTime).
struct DiscreteTransferFunction {
  std::vector<double> numerator;
  std::vector<double> denominator;
  double samplingTime = 0.0;
};

// Stands for H^exponent in a product of factors.
struct ResponseFactor {
  const DiscreteTransferFunction* tf;
  std::uint64_t exponent;
};
using ResponseFactors = std::vector<ResponseFactor>;

struct PllLoopModel {
  std::uint64_t rateExponent = 0;
  double sampleRate = pllBaseRate;
  DiscreteTransferFunction delay;
  DiscreteTransferFunction filterSection;
  DiscreteTransferFunction demodFilter;
  DiscreteTransferFunction controller;
  DiscreteTransferFunction oscillator;
  DiscreteTransferFunction openLoop;
  DiscreteTransferFunction closedLoop;

  // [(oscillator, 1), (delay, 1), (filterSection, order)]: what the
  // controller acts on.
  ResponseFactors plantFactors(std::uint64_t order) const;
  // The plant followed by (controller, 1): the open loop in factors.
  ResponseFactors loopFactors(std::uint64_t order) const;
};

struct PhaseMarginResult {
  bool valid = false;
  std::vector<double> margins;      // degrees
  std::vector<double> frequencies;  // Hz
};

// Gains in the advisor's internal units. An order above 8 throws
// QXAPIException "Illegal order for demodulator."; order 0 means no filter.
PllLoopModel buildPllLoopModel(double kp, double ki, double kd, std::uint64_t order, double demodBandwidth,
                               std::uint64_t rateExponent);

std::vector<double> polyMultiply(const std::vector<double>& x, const std::vector<double>& y);
// Drops leading and trailing positions that are 0 in both polynomials.
void normalizeTransferFunction(DiscreteTransferFunction& tf);
// Open loop L into the closed loop L / (1 + L) of unity negative feedback.
void closeLoop(DiscreteTransferFunction& tf);
std::complex<double> evaluateTransferFunction(std::vector<double> numerator, std::vector<double> denominator,
                                              std::complex<double> z);
std::vector<std::complex<double>> frequencyResponse(const DiscreteTransferFunction& tf,
                                                    const std::vector<double>& frequencies);
// The closed loop L / (1 + L), L the product of the factors, each factor
// evaluated in powers of 1 - z^-1. Near z = 1 the closed-loop polynomial's
// terms cancel (up to 1e-5 of the value lost at 1 Hz); the factors' do not.
std::vector<std::complex<double>> closedLoopResponse(const ResponseFactors& factors,
                                                     const std::vector<double>& frequencies);
// Magnitude (linear) and unwrapped phase (radians) of the product.
void factorProductAt(const ResponseFactors& factors, double frequency, double& magnitude, double& phase);
void factorProductResponse(const ResponseFactors& factors, const std::vector<double>& frequencies,
                           std::vector<double>& magnitudes, std::vector<double>& phases);
// Lowest frequency (within about 1e-4 Hz above it) at which the closed loop
// built from the factors falls below `threshold`; about 1000001.1111 Hz when
// it never does.
double findClosedLoopCrossing(const ResponseFactors& factors, double threshold);
// The same scan on one closed-loop record.
double findBandwidth(const DiscreteTransferFunction& tf, double threshold);
// The margin is taken where the closed-loop magnitude first falls below 1,
// not at the open-loop gain crossover: the gain search is calibrated to it.
PhaseMarginResult phaseMarginOf(const ResponseFactors& factors);

std::vector<double> magnitudeDb(const std::vector<std::complex<double>>& values);
std::vector<double> phaseDegrees(const std::vector<std::complex<double>>& values);

}  // namespace qorvex
