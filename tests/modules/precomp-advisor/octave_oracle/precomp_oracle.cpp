// Prints each precompensation stage filter with a test wave and the wave our
// filter gives, as Octave assignments; precomp_oracle.m checks them with
// Octave's filter.
#include "modules/precomp-advisor/precomp_coefficients.hpp"
#include "modules/precomp-advisor/precomp_filters.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qorvex::precomp;
using Vec = std::vector<double>;

namespace {

void print(const char* name, const Vec& v) {
  std::printf("%s = [", name);
  for (double x : v) std::printf("%.17g ", x);
  std::printf("];\n");
}

// A step, an impulse and a chirp-like wave, one after the other.
Vec testWave() {
  Vec x(600, 0.0);
  for (std::size_t i = 100; i < 200; ++i) x[i] = 1.0;
  x[250] = 1.0;
  for (std::size_t i = 300; i < x.size(); ++i) x[i] = std::sin(0.0005 * static_cast<double>(i * i));
  return x;
}

int caseNumber = 0;

// direction "backward": filter(denominator, numerator, x); "forward": filter(numerator, denominator, x).
void emit(const std::string& name, const StageFilter& stage, bool backward) {
  Vec y = testWave();
  if (backward) {
    applyLinearFilter(stage.numerator, stage.denominator, y);
  } else {
    applyLinearFilter(stage.denominator, stage.numerator, y);
  }
  ++caseNumber;
  std::printf("cases{%d}.name = '%s';\n", caseNumber, name.c_str());
  print(("cases{" + std::to_string(caseNumber) + "}.b").c_str(), backward ? stage.denominator : stage.numerator);
  print(("cases{" + std::to_string(caseNumber) + "}.a").c_str(), backward ? stage.numerator : stage.denominator);
  print(("cases{" + std::to_string(caseNumber) + "}.x").c_str(), testWave());
  print(("cases{" + std::to_string(caseNumber) + "}.y").c_str(), y);
}

}  // namespace

int main() {
  const double fs = 2.4e9;
  std::printf("cases = {};\n");
  struct Exponential {
    double tau, amplitude;
  };
  for (const auto& e : {Exponential{1e-6, 0.1}, Exponential{2e-8, -0.3}, Exponential{5e-9, 2.0},
                        Exponential{100, 0.1}}) {
    emit("exponential tau " + std::to_string(e.tau) + " amplitude " + std::to_string(e.amplitude),
         exponentialInverseFilter(fs, e.tau, e.amplitude), true);
  }
  for (double tau : {1e-6, 1e-8, 3e-10}) {
    emit("highpass tau " + std::to_string(tau), highpassInverseFilter(fs, tau), true);
  }
  struct Bounce {
    double delay, amplitude;
  };
  for (const auto& b : {Bounce{5e-9, 0.2}, Bounce{7e-9, -0.5}, Bounce{1e-7, 0.05}, Bounce{0, 0.5}}) {
    emit("bounce delay " + std::to_string(b.delay) + " amplitude " + std::to_string(b.amplitude),
         bounceInverseFilter(fs, b.delay, b.amplitude, 600), true);
  }
  Vec coefficients(40, 0.0);
  for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = std::pow(-0.4, static_cast<double>(i));
  const StageFilter fir = firFilter(quantizeFirCoefficients(coefficients));
  emit("fir forward", fir, false);
  emit("fir backward", fir, true);
  return 0;
}
