#pragma once
// Coefficient-list helpers of the control maths. Polynomials are lists of
// doubles (or complex numbers), highest power first.
#include <complex>
#include <cstdint>
#include <vector>

namespace qorvex::control {

using Complex = std::complex<double>;

// Product polynomial; length len(a) + len(b) - 1. Two empty operands throw
// std::length_error; one empty operand gives an empty product.
std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b);
std::vector<Complex> convComplex(const std::vector<Complex>& a, const std::vector<Complex>& b);

// Pads the shorter list with zeros at its end.
void eqPolySize(std::vector<double>& a, std::vector<double>& b);
void eqPolySize(std::vector<Complex>& a, std::vector<Complex>& b);

// a * A[i] + b * B[i], element by element.
std::vector<double> polyWeightedSum(double a, std::vector<double> A, double b, std::vector<double> B);
std::vector<Complex> polyWeightedSum(double a, std::vector<Complex> A, double b, std::vector<Complex> B);

// Every element strictly within 2^-52 of x; true for an empty list.
bool allNear(const std::vector<double>& values, double x);

// Removes the leading exact zeros; returns the former length minus one.
std::int64_t stripLeadingZeros(std::vector<double>& values);

std::vector<double> realParts(const std::vector<Complex>& values);
std::vector<double> imagParts(const std::vector<Complex>& values);

}  // namespace qorvex::control
