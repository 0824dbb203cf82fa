#include "qxInterface/qxCore/waves/fftw_plan.hpp"

#include <climits>

namespace qorvex {
namespace {
// FFTW takes the length as an int; other lengths get no plan.
bool plannable(std::uint64_t n) { return n != 0 && n <= static_cast<std::uint64_t>(INT_MAX); }
}  // namespace

namespace detail {
std::mutex& FftwApi<fftw_plan>::plannerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::mutex& FftwApi<fftwf_plan>::plannerMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace detail

// The derived destructors leave the plan to the base, which destroys it under
// the planner lock after the buffers are gone; FFTW does not touch them then.
ComplexToComplexDoubleFft::~ComplexToComplexDoubleFft() = default;
ComplexToComplexFloatFft::~ComplexToComplexFloatFft() = default;
RealToComplexDoubleFft::~RealToComplexDoubleFft() = default;
RealToComplexFloatFft::~RealToComplexFloatFft() = default;

fftw_plan ComplexToComplexDoubleFft::makePlan(std::uint64_t n) {
  if (!plannable(n)) return nullptr;
  input.resize(n);
  output.resize(n);
  return fftw_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(input.data()),
                          reinterpret_cast<fftw_complex*>(output.data()), FFTW_FORWARD, FFTW_ESTIMATE);
}

fftwf_plan ComplexToComplexFloatFft::makePlan(std::uint64_t n) {
  if (!plannable(n)) return nullptr;
  input.resize(n);
  output.resize(n);
  return fftwf_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(input.data()),
                           reinterpret_cast<fftwf_complex*>(output.data()), FFTW_FORWARD, FFTW_ESTIMATE);
}

fftw_plan RealToComplexDoubleFft::makePlan(std::uint64_t n) {
  if (!plannable(n)) return nullptr;
  input.resize(n);
  output.resize(n / 2 + 1);
  return fftw_plan_dft_r2c_1d(static_cast<int>(n), input.data(), reinterpret_cast<fftw_complex*>(output.data()),
                              FFTW_ESTIMATE);
}

fftwf_plan RealToComplexFloatFft::makePlan(std::uint64_t n) {
  if (!plannable(n)) return nullptr;
  input.resize(n);
  output.resize(n / 2 + 1);
  return fftwf_plan_dft_r2c_1d(static_cast<int>(n), input.data(),
                               reinterpret_cast<fftwf_complex*>(output.data()), FFTW_ESTIMATE);
}

}  // namespace qorvex
