#include "qxControlSystems/polynomial.hpp"

#include "utils/clock/numeric.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qorvex::control {

namespace {

template <typename T>
std::vector<T> convolve(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.empty() && b.empty()) throw std::length_error("conv: both operands are empty");
  if (a.empty() || b.empty()) return {};
  std::vector<T> out(a.size() + b.size() - 1, T{});
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::size_t jFirst = k + 1 > b.size() ? k + 1 - b.size() : 0;
    const std::size_t jLast = k < a.size() - 1 ? k : a.size() - 1;
    for (std::size_t j = jFirst; j <= jLast; ++j) out[k] += a[j] * b[k - j];
  }
  return out;
}

template <typename T>
void equalize(std::vector<T>& a, std::vector<T>& b) {
  if (a.size() < b.size()) a.resize(b.size(), T{});
  if (b.size() < a.size()) b.resize(a.size(), T{});
  if (a.size() != b.size()) QX_THROW(QXException("After equalization, vectors are not same size."));
}

template <typename T>
std::vector<T> weightedSum(double a, std::vector<T> A, double b, std::vector<T> B) {
  equalize(A, B);
  for (std::size_t i = 0; i < A.size(); ++i) A[i] = a * A[i] + b * B[i];
  return A;
}

}  // namespace

std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b) { return convolve(a, b); }
std::vector<Complex> convComplex(const std::vector<Complex>& a, const std::vector<Complex>& b) {
  return convolve(a, b);
}

void eqPolySize(std::vector<double>& a, std::vector<double>& b) { equalize(a, b); }
void eqPolySize(std::vector<Complex>& a, std::vector<Complex>& b) { equalize(a, b); }

std::vector<double> polyWeightedSum(double a, std::vector<double> A, double b, std::vector<double> B) {
  return weightedSum(a, std::move(A), b, std::move(B));
}
std::vector<Complex> polyWeightedSum(double a, std::vector<Complex> A, double b, std::vector<Complex> B) {
  return weightedSum(a, std::move(A), b, std::move(B));
}

bool allNear(const std::vector<double>& values, double x) {
  const double eps = std::numeric_limits<double>::epsilon();
  for (double v : values)
    if (!(std::abs(v - x) < eps)) return false;
  return true;
}

std::int64_t stripLeadingZeros(std::vector<double>& values) {
  const auto before = static_cast<std::int64_t>(values.size()) - 1;
  std::size_t lead = 0;
  while (lead < values.size() && doubleEquals(values[lead], 0.0)) ++lead;
  values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lead));
  return before;
}

std::vector<double> realParts(const std::vector<Complex>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.real());
  return out;
}

std::vector<double> imagParts(const std::vector<Complex>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.imag());
  return out;
}

}  // namespace qorvex::control
