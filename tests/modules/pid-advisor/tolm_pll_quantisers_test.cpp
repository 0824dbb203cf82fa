#include "modules/pid-advisor/tolm_pll_quantisers.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

struct QuantiserCase {
  const char* name;
  double (*quantise)(double);
  double in;
  double out;
};
void PrintTo(const QuantiserCase& c, std::ostream* os) { test::printFields(c, os); }

class TolmPllQuantiser : public ::testing::TestWithParam<QuantiserCase> {};

TEST_P(TolmPllQuantiser, MapsToTheRegisterStep) {
  EXPECT_DOUBLE_EQ(GetParam().quantise(GetParam().in), GetParam().out);
}

constexpr double M = 131071.0;

INSTANTIATE_TEST_SUITE_P(
    Ranges, TolmPllQuantiser,
    ::testing::Values(QuantiserCase{"PNegligible", quantiseTolmPllP, 1e-25, 0.0},
                      QuantiserCase{"PBelowMinimum", quantiseTolmPllP, 1e-4, 0.0010865431629271472},
                      QuantiserCase{"PNormal", quantiseTolmPllP, 0.5, 460.0 / 920.35},
                      QuantiserCase{"PCoarse", quantiseTolmPllP, 1000.0, 3595.0 * 256.0 / 920.35},
                      QuantiserCase{"PAbove", quantiseTolmPllP, 1e6, 256.0 * M / 920.35},
                      QuantiserCase{"INegligible", quantiseTolmPllI, 1e-25, 0.0},
                      QuantiserCase{"IBelowMinimum", quantiseTolmPllI, 1e-6, 1.4912520340200542e-05},
                      QuantiserCase{"IFine", quantiseTolmPllI, 1.0, 67058.0 / 67057.74592},
                      QuantiserCase{"INormal", quantiseTolmPllI, 10.0, 10.0 / 1.02322},
                      QuantiserCase{"ICoarse", quantiseTolmPllI, 200000.0, 3198.0 * 64.0 / 1.02322},
                      QuantiserCase{"IAbove", quantiseTolmPllI, 1e9, 64.0 * M / 1.02322},
                      QuantiserCase{"DNegligible", quantiseTolmPllD, 1e-25, 0.0},
                      QuantiserCase{"DBelowMinimum", quantiseTolmPllD, 1e-13, 5.760133289152527e-13},
                      QuantiserCase{"DFine", quantiseTolmPllD, 1e-9, 1736.0 / 1.7360709376e12},
                      QuantiserCase{"DNormal", quantiseTolmPllD, 1e-6, 6782.0 / 6.7815271e9},
                      QuantiserCase{"DAbove", quantiseTolmPllD, 1.0, M / 6.7815271e9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
