// Numbers and row vectors as Octave source text, for the programs that hand
// our results to Octave oracles: 17 significant digits, NaN and Inf as
// Octave spells them.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace qorvex::test {

inline std::string octaveNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

inline std::string octaveNumber(std::complex<double> v) {
  return "complex(" + octaveNumber(v.real()) + "," + octaveNumber(v.imag()) + ")";
}

template <typename T>
std::string octaveList(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? " " : "") + octaveNumber(values[i]);
  return out + "]";
}

}  // namespace qorvex::test
