#pragma once
// Rational transfer function of a single-input, single-output linear system
// (continuous in s, or discrete in z) with an input/output delay.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::control {

struct TransferFnProperties {
  TransferFnProperties() = default;
  TransferFnProperties(double samplingTime, double delay, std::string inputName, std::string outputName,
                       std::string name)
      : samplingTime(samplingTime), delay(delay), inputName(std::move(inputName)),
        outputName(std::move(outputName)), name(std::move(name)) {}

  double samplingTime = 0.0;  // 0: continuous time; otherwise the period in seconds
  double delay = 0.0;         // seconds (continuous) or samples (discrete)
  std::string inputName;
  std::string outputName;
  std::string name;
};

// Numerator and denominator always have the same length; the lower-degree one
// carries leading zeros, and position 0 is never zero in both.
class TransferFn {
public:
  TransferFn() = default;
  TransferFn(std::vector<double> numerator, std::vector<double> denominator, TransferFnProperties properties);
  TransferFn(const TransferFn& other);
  TransferFn(TransferFn&&) = default;
  TransferFn& operator=(const TransferFn&) = default;
  TransferFn& operator=(TransferFn&&) = default;
  virtual ~TransferFn() = default;

  virtual bool isPade() const { return false; }

  // Replaces the object by its n-th power (n-fold series connection).
  TransferFn& power(std::uint64_t n);

  std::vector<double> numerator;
  std::vector<double> denominator;
  TransferFnProperties properties;
};

// A Pade approximant of a delay, only ever a temporary operand of mult.
class TransferFnPade : public TransferFn {
public:
  using TransferFn::TransferFn;
  bool isPade() const override { return true; }
};

// Pads to equal length with leading zeros, then drops the leading positions
// that are zero in both.
void alignPolynomials(std::vector<double>& numerator, std::vector<double>& denominator);

// Series connection q * p. Different sampling times throw.
TransferFn mult(const TransferFn& q, const TransferFn& p);
// Closed loop sys / (1 - sign * sys * fb). Different sampling times or a
// singular algebraic loop throw.
TransferFn feedback(const TransferFn& sys, const TransferFn& fb, double sign = -1.0);
// tf(1/z) as a ratio of polynomials in z.
TransferFn reciprocalArgument(const TransferFn& tf);

}  // namespace qorvex::control
