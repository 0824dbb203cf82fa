#pragma once
// Evenly spaced frequency grids of the advisors.
#include <cstddef>
#include <vector>

namespace qorvex::control {

// n values lo + i * ((hi - lo) / (n - 1)), i = 0 ... n - 1. One value (n = 1)
// is lo; none for n = 0.
std::vector<double> linspace(double lo, double hi, std::size_t n);
// n values 10^(i * ((hi - lo) / (n - 1)) + lo): lo and hi are decimal
// exponents, so callers pass log10 of the end frequencies.
std::vector<double> logspace(double lo, double hi, std::size_t n);

}  // namespace qorvex::control
