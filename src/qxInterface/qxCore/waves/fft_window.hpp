#pragma once
// Window functions of the spectrum computations with their stored gains, and
// a small per-user cache of windows.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qorvex {

class FftWindow {
public:
  virtual ~FftWindow() = default;
  virtual double get(std::uint64_t i) const = 0;
  virtual double coherentGain() const = 0;
  virtual double nenbw() const = 0;
  virtual std::uint64_t size() const = 0;
  virtual int windowType() const = 0;
};

class RectangularWindow : public FftWindow {
public:
  explicit RectangularWindow(std::uint64_t n) : n_(n) {}
  double get(std::uint64_t) const override { return 1.0; }
  double coherentGain() const override { return 1.0; }
  double nenbw() const override { return 1.0; }
  std::uint64_t size() const override { return n_; }
  int windowType() const override { return 0; }

private:
  std::uint64_t n_;
};

// Coefficients f(i * step) with step = 1 / (n - 1), so x runs over [0, 1].
class BasicFftWindow : public FftWindow {
public:
  double get(std::uint64_t i) const override { return coefficients_[i]; }
  std::uint64_t size() const override { return coefficients_.size(); }

protected:
  explicit BasicFftWindow(std::uint64_t n);
  template <typename F>
  void fill(F&& f) {
    for (std::uint64_t i = 0; i < coefficients_.size(); ++i) coefficients_[i] = f(i);
  }

  double step_;
  std::vector<double> coefficients_;
};

#define QORVEX_FFT_WINDOW(Name, Type, Gain, Nenbw)                   \
  class Name : public BasicFftWindow {                                \
  public:                                                             \
    explicit Name(std::uint64_t n);                                   \
    double coherentGain() const override { return Gain; }             \
    double nenbw() const override { return Nenbw; }                   \
    int windowType() const override { return Type; }                  \
  };

QORVEX_FFT_WINDOW(HannWindow, 1, 0.5, 1.5)
QORVEX_FFT_WINDOW(HammingWindow, 2, 0.54, 1.36282579)
QORVEX_FFT_WINDOW(BlackmanHarrisWindow, 3, 0.35875, 2.00435295)
QORVEX_FFT_WINDOW(FlatTopWindow, 4, 0.21557895, 3.77024645)
QORVEX_FFT_WINDOW(ExponentialWindow, 16, 1.71828183, 1.08197671)
QORVEX_FFT_WINDOW(CosineWindow, 17, 0.63661977, 1.23370055)
QORVEX_FFT_WINDOW(CosineSquareWindow, 18, 0.5, 1.5)

#undef QORVEX_FFT_WINDOW

// A new window of the type; an unknown type throws QXAPIException
// "Unknown FFT window function.".
std::unique_ptr<FftWindow> makeFftWindow(int type, std::uint64_t n);

// At most 10 windows; the oldest inserted goes first (a hit does not refresh).
class FftWindowCache {
public:
  static constexpr std::size_t kCapacity = 10;
  std::shared_ptr<FftWindow> get(int type, std::uint64_t n);
  std::size_t size() const noexcept { return windows_.size(); }

private:
  using Key = std::pair<int, std::uint64_t>;
  std::map<Key, std::shared_ptr<FftWindow>> windows_;
  std::deque<Key> order_;
};

// Largest power of two <= n, at most 2^24; 0 for 0.
std::uint64_t floorPowerOfTwoMax16M(std::uint64_t n) noexcept;
std::uint64_t halfFloorPowerOfTwo(std::uint64_t n) noexcept;

}  // namespace qorvex
