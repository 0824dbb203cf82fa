#include "qxInterface/qxCore/waves/fft_window.hpp"

#include <cmath>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {
constexpr double kPi = 3.141592653589793;
}

BasicFftWindow::BasicFftWindow(std::uint64_t n)
    : step_(n >= 2 ? 1.0 / static_cast<double>(n - 1) : 1.0), coefficients_(n, 0.0) {}

// The cosine arguments are formed as i * (multiple of pi) * step, left to right.
HannWindow::HannWindow(std::uint64_t n) : BasicFftWindow(n) {
  fill([this](std::uint64_t i) { return 0.5 * (1.0 - std::cos(static_cast<double>(i) * (2 * kPi) * step_)); });
}

HammingWindow::HammingWindow(std::uint64_t n) : BasicFftWindow(n) {
  const double a = 1.0 - 0.54;
  fill([this, a](std::uint64_t i) { return 0.54 - a * std::cos(static_cast<double>(i) * (2 * kPi) * step_); });
}

BlackmanHarrisWindow::BlackmanHarrisWindow(std::uint64_t n) : BasicFftWindow(n) {
  fill([this](std::uint64_t i) {
    const double d = static_cast<double>(i);
    return 0.35875 - 0.48829 * std::cos(d * (2 * kPi) * step_) + 0.14128 * std::cos(d * (4 * kPi) * step_) -
           0.01168 * std::cos(d * (6 * kPi) * step_);
  });
}

FlatTopWindow::FlatTopWindow(std::uint64_t n) : BasicFftWindow(n) {
  fill([this](std::uint64_t i) {
    const double d = static_cast<double>(i);
    return 0.21557895 - 0.41663158 * std::cos(d * (2 * kPi) * step_) +
           0.277263158 * std::cos(d * (4 * kPi) * step_) - 0.083578947 * std::cos(d * (6 * kPi) * step_) +
           0.006947368 * std::cos(d * (8 * kPi) * step_);
  });
}

ExponentialWindow::ExponentialWindow(std::uint64_t n) : BasicFftWindow(n) {
  fill([this](std::uint64_t i) { return std::exp(static_cast<double>(i) * step_); });
}

CosineWindow::CosineWindow(std::uint64_t n) : BasicFftWindow(n) {
  fill([this](std::uint64_t i) { return std::cos(static_cast<double>(i) * (kPi / 2) * step_); });
}

CosineSquareWindow::CosineSquareWindow(std::uint64_t n) : BasicFftWindow(n) {
  fill([this](std::uint64_t i) {
    const double c = std::cos(static_cast<double>(i) * (kPi / 2) * step_);
    return c * c;
  });
}

std::unique_ptr<FftWindow> makeFftWindow(int type, std::uint64_t n) {
  switch (type) {
    case 0: return std::make_unique<RectangularWindow>(n);
    case 1: return std::make_unique<HannWindow>(n);
    case 2: return std::make_unique<HammingWindow>(n);
    case 3: return std::make_unique<BlackmanHarrisWindow>(n);
    case 4: return std::make_unique<FlatTopWindow>(n);
    case 16: return std::make_unique<ExponentialWindow>(n);
    case 17: return std::make_unique<CosineWindow>(n);
    case 18: return std::make_unique<CosineSquareWindow>(n);
    default: QX_THROW(QXAPIException("Unknown FFT window function."));
  }
}

std::shared_ptr<FftWindow> FftWindowCache::get(int type, std::uint64_t n) {
  const Key key{type, n};
  if (auto it = windows_.find(key); it != windows_.end()) return it->second;
  if (windows_.size() >= kCapacity) {
    windows_.erase(order_.front());
    order_.pop_front();
  }
  std::shared_ptr<FftWindow> window = makeFftWindow(type, n);
  windows_.emplace(key, window);
  order_.push_back(key);
  return window;
}

std::uint64_t floorPowerOfTwoMax16M(std::uint64_t n) noexcept {
  for (std::uint64_t p = std::uint64_t{1} << 24; p != 0; p >>= 1) {
    if (p <= n) return p;
  }
  return 0;
}

std::uint64_t halfFloorPowerOfTwo(std::uint64_t n) noexcept { return floorPowerOfTwoMax16M(n) / 2; }

}  // namespace qorvex
