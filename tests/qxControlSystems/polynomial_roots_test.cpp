#include "qxControlSystems/polynomial_roots.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace qorvex;
using namespace qorvex::control;
using Vec = std::vector<double>;
using Roots = std::vector<Complex>;

namespace {

struct OrderCase {
  std::string name;
  Vec poly;
  Roots roots;  // in the order the finder delivers them
};
void PrintTo(const OrderCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class RootOrder : public ::testing::TestWithParam<OrderCase> {};
TEST_P(RootOrder, ExactRootsInFinderOrder) {
  const auto roots = polynomialRoots(GetParam().poly);
  ASSERT_EQ(roots.size(), GetParam().roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_NEAR(roots[i].real(), GetParam().roots[i].real(), 1e-12) << i;
    EXPECT_NEAR(roots[i].imag(), GetParam().roots[i].imag(), 1e-12) << i;
  }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, RootOrder,
    ::testing::Values(OrderCase{"Imaginary", {1, 0, 1}, {{0, 1}, {0, -1}}},
                      OrderCase{"TripleZero", {1, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}},
                      OrderCase{"Linear", {2, -4}, {{2, 0}}},
                      OrderCase{"OneTwoThree", {1, -6, 11, -6}, {{1, 0}, {2, 0}, {3, 0}}},
                      OrderCase{"LeadingZerosStripped", {0, 0, 1, -1}, {{1, 0}}},
                      OrderCase{"Constant", {5}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(FindPolynomialRoots, LeadingZeroIsRefusedWithWarning) {
  test::LogCapture log;
  const double p[] = {0, 1, 2};
  double re[2], im[2];
  int degree = 2;
  findPolynomialRoots(p, &degree, re, im);
  EXPECT_EQ(degree, 0);
  EXPECT_TRUE(log.contains("Polynom root finding terminated. The leading coefficient is zero. No further action taken."));
}

struct FailureCase {
  std::string name;
  Vec poly;
  std::string record;
};
void PrintTo(const FailureCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class RootFailure : public ::testing::TestWithParam<FailureCase> {};
TEST_P(RootFailure, ReportedWithoutHanging) {
  test::LogCapture log;
  Vec p = GetParam().poly;
  int degree = static_cast<int>(p.size()) - 1;
  Vec re(p.size()), im(p.size());
  findPolynomialRoots(p.data(), &degree, re.data(), im.data());
  EXPECT_EQ(degree, -1);
  EXPECT_TRUE(log.contains(GetParam().record)) << log.text();
  EXPECT_TRUE(polynomialRoots(p).empty());
  try {
    allPolynomialRoots(p);
    ADD_FAILURE() << "no exception";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    EXPECT_EQ(std::string(e.what()).rfind("Polynomial root finding failed", 0), 0u) << e.what();
  }
}
Vec withValue(std::size_t size, std::size_t at, double value) {
  Vec p(size, 1.0);
  p[at] = value;
  return p;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, RootFailure,
    ::testing::Values(
        FailureCase{"Degree101", Vec(102, 1.0), "The entered Degree is greater than MAXDEGREE."},
        FailureCase{"NaN", withValue(5, 2, std::nan("")), "A coefficient is not finite."},
        FailureCase{"Infinite", withValue(5, 4, std::numeric_limits<double>::infinity()), "A coefficient is not finite."}),
    [](const auto& info) { return info.param.name; });

// Polynomials built from known roots: every root must come back, matched as a
// set within a tolerance that grows with the multiplicity.
struct RandomCase {
  std::string name;
  int degree;
  int clusterSize;   // roots repeated this often (1: simple roots)
  int zeroRoots;     // roots at the origin
  double rootScale;  // modulus scale of the roots
  double coefficientScale;
  unsigned seed;
};
void PrintTo(const RandomCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

Vec polyFromRoots(const Roots& roots, double scale) {
  std::vector<Complex> p{Complex(scale, 0)};
  for (const auto& r : roots) {
    p.push_back(0);
    for (std::size_t i = p.size() - 1; i > 0; --i) p[i] -= r * p[i - 1];
  }
  Vec out;
  for (const auto& c : p) out.push_back(c.real());
  return out;
}

// Distinct roots spread over angle and radius (random roots bunched together
// would make the test one of conditioning, not of the finder): conjugate pairs
// at jittered, evenly spaced angles, a real root when the degree is odd.
Roots randomRoots(const RandomCase& c) {
  std::mt19937 gen(c.seed);
  std::uniform_real_distribution<double> radius(0.5, 1.0), jitter(-0.3, 0.3);
  Roots roots(static_cast<std::size_t>(c.zeroRoots), Complex(0, 0));
  const int distinct = (c.degree - c.zeroRoots) / c.clusterSize;
  const int pairs = distinct / 2;
  for (int k = 0; k < pairs; ++k) {
    const Complex z = std::polar(radius(gen) * c.rootScale, (k + 0.5 + jitter(gen)) * M_PI / pairs);
    for (int i = 0; i < c.clusterSize; ++i) {
      roots.push_back(z);
      roots.push_back(std::conj(z));
    }
  }
  const double real = (gen() % 2 ? 1.0 : -1.0) * radius(gen) * c.rootScale;
  while (static_cast<int>(roots.size()) < c.degree) roots.emplace_back(real, 0.0);
  return roots;
}

class RandomRoots : public ::testing::TestWithParam<RandomCase> {};
TEST_P(RandomRoots, AllFoundAsSet) {
  const auto& c = GetParam();
  const Roots want = randomRoots(c);
  const Roots got = allPolynomialRoots(polyFromRoots(want, c.coefficientScale));
  ASSERT_EQ(got.size(), want.size());
  // Simple roots of random polynomials up to degree 30 come back to 1e-8; a
  // root of multiplicity m only to about eps^(1/m).
  const double tol = c.clusterSize == 1 ? 1e-8 : c.clusterSize == 2 ? 1e-6 : 1e-4;
  std::vector<bool> used(got.size(), false);
  for (const auto& w : want) {
    std::size_t best = got.size();
    double bestDist = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (used[i]) continue;
      const double dist = std::abs(got[i] - w);
      if (dist < bestDist) {
        bestDist = dist;
        best = i;
      }
    }
    ASSERT_LT(best, got.size());
    used[best] = true;
    EXPECT_LE(bestDist, tol * std::max(c.rootScale, std::abs(w))) << "root " << w;
  }
}

std::vector<RandomCase> randomCases() {
  std::vector<RandomCase> cases;
  unsigned seed = 1;
  for (int degree : {1, 2, 3, 5, 8, 12, 20, 30}) {
    cases.push_back({"Degree" + std::to_string(degree), degree, 1, 0, 1.0, 1.0, seed++});
  }
  for (int degree : {4, 9, 16}) {
    cases.push_back({"Degree" + std::to_string(degree) + "Doubles", degree, 2, 0, 1.0, 1.0, seed++});
    cases.push_back({"Degree" + std::to_string(degree) + "ZerosAtOrigin", degree, 1, 3, 1.0, 1.0, seed++});
  }
  cases.push_back({"Degree9Triples", 9, 3, 0, 1.0, 1.0, seed++});
  const std::pair<const char*, double> scales[] = {{"1em150", 1e-150}, {"1e150", 1e150}};
  for (const auto& [label, scale] : scales) {
    for (int degree : {3, 10, 30})
      cases.push_back({"Degree" + std::to_string(degree) + "Coefficients" + label, degree, 1, 0, 1.0, scale, seed++});
  }
  const std::pair<const char*, double> rootScales[] = {{"1em2", 1e-2}, {"1e5", 1e5}};
  for (const auto& [label, scale] : rootScales) {
    for (int degree : {3, 10, 20})
      cases.push_back({"Degree" + std::to_string(degree) + "Roots" + label, degree, 1, 0, scale, 1.0, seed++});
  }
  // Small roots: the shifts start on a circle of their own size, so their
  // quadratic factor must have the modulus squared as its constant term.
  const std::pair<const char*, double> smallRoots[] = {{"1em4", 1e-4}, {"1em6", 1e-6}, {"1em10", 1e-10}};
  for (const auto& [label, scale] : smallRoots) {
    for (int degree : {6, 10, 20})
      cases.push_back({"Degree" + std::to_string(degree) + "Roots" + label, degree, 1, 0, scale, 1.0, seed++});
  }
  cases.push_back({"Degree2Roots1e150", 2, 1, 0, 1e150, 1.0, seed++});
  cases.push_back({"Degree2Roots1em150", 2, 1, 0, 1e-150, 1.0, seed++});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Seeded, RandomRoots, ::testing::ValuesIn(randomCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
