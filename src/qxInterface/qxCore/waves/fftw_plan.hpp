#pragma once
// Holders of FFTW plans in double and single precision. Plan creation and
// destruction are serialised per precision (the FFTW planner is not
// thread-safe); execution takes no lock, each holder being used by one thread.
#include <fftw3.h>

#include <complex>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qorvex {

namespace detail {
template <typename P>
struct FftwApi;
template <>
struct FftwApi<fftw_plan> {
  static std::mutex& plannerMutex();
  static void destroy(fftw_plan p) { fftw_destroy_plan(p); }
  static void execute(fftw_plan p) { fftw_execute(p); }
};
template <>
struct FftwApi<fftwf_plan> {
  static std::mutex& plannerMutex();
  static void destroy(fftwf_plan p) { fftwf_destroy_plan(p); }
  static void execute(fftwf_plan p) { fftwf_execute(p); }
};
}  // namespace detail

template <typename P>
class FftwPlan {
public:
  FftwPlan() = default;
  FftwPlan(const FftwPlan&) = delete;
  FftwPlan& operator=(const FftwPlan&) = delete;
  ~FftwPlan() {
    std::lock_guard lock(detail::FftwApi<P>::plannerMutex());
    if (plannedLength_ != 0) {
      detail::FftwApi<P>::destroy(plan_);
      plannedLength_ = 0;
    }
  }

  // Makes the plan for length n unless one exists for n.
  void replan(std::uint64_t n) {
    if (n == plannedLength_) return;
    std::lock_guard lock(detail::FftwApi<P>::plannerMutex());
    if (plannedLength_ != 0) {
      detail::FftwApi<P>::destroy(plan_);
      plannedLength_ = 0;
    }
    plan_ = makePlan(n);
    if (plan_ != nullptr) plannedLength_ = n;
  }
  void execute() {
    if (plannedLength_ != 0) detail::FftwApi<P>::execute(plan_);
  }
  std::uint64_t plannedLength() const noexcept { return plannedLength_; }

protected:
  // Resizes the buffers and plans on them; runs under the planner lock.
  virtual P makePlan(std::uint64_t n) = 0;

private:
  std::uint64_t plannedLength_ = 0;
  P plan_ = nullptr;
};

class ComplexToComplexDoubleFft : public FftwPlan<fftw_plan> {
public:
  ~ComplexToComplexDoubleFft();
  void setInput(std::uint64_t i, double re, double im) { input[i] = {re, im}; }
  std::vector<std::complex<double>> input;
  std::vector<std::complex<double>> output;

protected:
  fftw_plan makePlan(std::uint64_t n) override;
};

class ComplexToComplexFloatFft : public FftwPlan<fftwf_plan> {
public:
  ~ComplexToComplexFloatFft();
  void setInput(std::uint64_t i, float re, float im) { input[i] = {re, im}; }
  float magnitude(std::uint64_t i) const { return std::abs(output[i]); }
  std::vector<std::complex<float>> input;
  std::vector<std::complex<float>> output;

protected:
  fftwf_plan makePlan(std::uint64_t n) override;
};

class RealToComplexDoubleFft : public FftwPlan<fftw_plan> {
public:
  ~RealToComplexDoubleFft();
  void setInput(std::uint64_t i, double value) { input[i] = value; }
  std::vector<double> input;
  std::vector<std::complex<double>> output;

protected:
  fftw_plan makePlan(std::uint64_t n) override;
};

class RealToComplexFloatFft : public FftwPlan<fftwf_plan> {
public:
  ~RealToComplexFloatFft();
  void setInput(std::uint64_t i, float value) { input[i] = value; }
  // Bin 0 as it is, every other bin doubled.
  float singleSidedMagnitude(std::uint64_t i) const {
    return i == 0 ? std::abs(output[0]) : 2.0f * std::abs(output[i]);
  }
  std::vector<float> input;
  std::vector<std::complex<float>> output;

protected:
  fftwf_plan makePlan(std::uint64_t n) override;
};

}  // namespace qorvex
