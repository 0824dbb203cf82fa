#include "qxInterface/qxCore/waves/fft_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "qxInterface/qxCore/waves/fftw_plan.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

std::vector<double> coefficients(const FftWindow& w) {
  std::vector<double> c;
  for (std::uint64_t i = 0; i < w.size(); ++i) c.push_back(w.get(i));
  return c;
}

TEST(FftWindow, KnownCoefficients) {
  EXPECT_EQ(coefficients(HannWindow(5)), (std::vector<double>{0, 0.49999999999999994, 1, 0.5000000000000001, 0}));
  EXPECT_EQ(coefficients(HammingWindow(5)), (std::vector<double>{0.08000000000000007, 0.54, 1, 0.5400000000000001,
                                                                  0.08000000000000007}));
  EXPECT_EQ(coefficients(ExponentialWindow(3)), (std::vector<double>{1, 1.6487212707001282, 2.718281828459045}));
  EXPECT_NEAR(FlatTopWindow(7).get(0), -0.000421, 1e-6);
  EXPECT_NEAR(FlatTopWindow(7).get(6), -0.000421, 1e-6);
  EXPECT_EQ(coefficients(HannWindow(1)), (std::vector<double>{0}));
  EXPECT_EQ(coefficients(HammingWindow(1)), (std::vector<double>{0.08000000000000007}));
  EXPECT_EQ(HannWindow(0).size(), 0u);
  EXPECT_EQ(RectangularWindow(4).get(3), 1.0);
}

TEST(FftWindow, FactoryTypesAndGains) {
  for (int type : {0, 1, 2, 3, 4, 16, 17, 18}) EXPECT_EQ(makeFftWindow(type, 8)->windowType(), type);
  EXPECT_EQ(makeFftWindow(3, 8)->nenbw(), 2.00435295);
  EXPECT_EQ(makeFftWindow(17, 8)->coherentGain(), 0.63661977);
  try {
    makeFftWindow(5, 8);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Unknown FFT window function.");
  }
}

TEST(FftWindowCache, EvictsOldestInsertedEvenAfterHits) {
  FftWindowCache cache;
  const auto first = cache.get(1, 100);
  for (std::uint64_t n = 1; n <= 9; ++n) cache.get(1, n);
  EXPECT_EQ(cache.get(1, 100), first);  // a hit does not refresh
  EXPECT_EQ(cache.size(), 10u);
  cache.get(2, 1);
  EXPECT_EQ(cache.size(), 10u);
  EXPECT_NE(cache.get(1, 100), first);  // was evicted and made again
}

TEST(PowerOfTwo, FloorsAndHalves) {
  EXPECT_EQ(floorPowerOfTwoMax16M(1500), 1024u);
  EXPECT_EQ(floorPowerOfTwoMax16M(100000000), 16777216u);
  EXPECT_EQ(floorPowerOfTwoMax16M(1), 1u);
  EXPECT_EQ(floorPowerOfTwoMax16M(0), 0u);
  EXPECT_EQ(halfFloorPowerOfTwo(1500), 512u);
  EXPECT_EQ(halfFloorPowerOfTwo(1), 0u);
}

TEST(FftwPlan, ComplexAndRealTransforms) {
  ComplexToComplexDoubleFft c;
  c.execute();  // no plan: nothing happens
  c.replan(8);
  EXPECT_EQ(c.plannedLength(), 8u);
  for (int i = 0; i < 8; ++i) c.setInput(i, std::cos(2 * M_PI * i / 8), std::sin(2 * M_PI * i / 8));
  c.execute();
  EXPECT_NEAR(std::abs(c.output[1]), 8.0, 1e-9);
  EXPECT_NEAR(std::abs(c.output[3]), 0.0, 1e-9);

  RealToComplexFloatFft r;
  r.replan(16);
  EXPECT_EQ(r.output.size(), 9u);
  for (int i = 0; i < 16; ++i) r.setInput(i, 1.0f + std::cos(2 * static_cast<float>(M_PI) * 2 * i / 16));
  r.execute();
  EXPECT_NEAR(r.singleSidedMagnitude(0), 16.0f, 1e-4f);
  EXPECT_NEAR(r.singleSidedMagnitude(2), 16.0f, 1e-4f);

  ComplexToComplexFloatFft cf;
  cf.replan(4);
  cf.setInput(0, 1, 0);
  cf.execute();
  EXPECT_NEAR(cf.magnitude(3), 1.0f, 1e-6f);

  RealToComplexDoubleFft rd;
  rd.replan(4);
  rd.replan(4);  // same length: kept
  rd.setInput(1, 1.0);
  rd.execute();
  EXPECT_NEAR(std::abs(rd.output[2]), 1.0, 1e-12);
}

TEST(FftwPlan, PlansFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 1; i < 50; ++i) {
        ComplexToComplexDoubleFft d;
        RealToComplexFloatFft f;
        d.replan(16 + i + t);
        f.replan(32 + i);
        d.execute();
        f.execute();
      }
    });
  }
  for (auto& th : threads) th.join();
  SUCCEED();
}

}  // namespace
}  // namespace qorvex
