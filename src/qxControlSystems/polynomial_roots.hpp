#pragma once
// Zeros of polynomials with real coefficients (Jenkins-Traub three-stage
// algorithm for real coefficients).
#include "qxControlSystems/polynomial.hpp"

#include <vector>

namespace qorvex::control {

// `coefficients` holds *degree + 1 values, highest power first; the root arrays
// have room for *degree values. On return *degree is the number of roots
// written at the front of the arrays: fewer than asked when the iteration did
// not converge, 0 for a zero leading coefficient, -1 for a degree above 100 or
// a non-finite coefficient. Failures are logged, never thrown.
void findPolynomialRoots(const double* coefficients, int* degree, double* rootReal, double* rootImag);

// The roots after removing leading zero coefficients; possibly fewer than the
// degree (see findPolynomialRoots).
std::vector<Complex> polynomialRoots(const std::vector<double>& coefficients);

// All roots of the polynomial; throws QXException when the root finder cannot
// deliver as many roots as the degree (no convergence, degree above 100,
// non-finite coefficients).
std::vector<Complex> allPolynomialRoots(const std::vector<double>& coefficients);

}  // namespace qorvex::control
