// Sets of NaN or infinity to numeric nodes are refused as invalid values,
// like a device does; the node keeps its value and the streams stay finite.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include "qorvex/result_codes.h"
#include "server_fixture.hpp"

namespace qorvex::simserver::test {
namespace {

struct NumericNode {
  const char* name;
  std::uint16_t setType;
  const char* path;
  // The set's value with the non-finite number in it.
  Bytes (*value)(double);
  Bytes valid;
};

struct NonFinite {
  const char* name;
  double value;
};

const NumericNode kNodes[] = {
    {"oscillatorFrequency", 8, "/dev2345/oscs/0/freq", [](double v) -> Bytes { return Body().f64(v); }, Body().f64(90e3)},
    {"acknowledgedDouble", 20, "/dev2345/oscs/0/freq", [](double v) -> Bytes { return Body().f64(v); }, Body().f64(110e3)},
    {"unlimitedDouble", 8, "/dev2345/raw/awgs/0/sweeps/0/value", [](double v) -> Bytes { return Body().f64(v); }, Body().f64(1)},
    {"amplitude", 20, "/dev2345/sigouts/0/amplitude", [](double v) -> Bytes { return Body().f64(v); }, Body().f64(0.25)},
    {"integerByDouble", 8, "/dev2345/demods/0/order", [](double v) -> Bytes { return Body().f64(v); }, Body().f64(4)},
    {"complexReal", 48, "/dev2345/system/sim/complex", [](double v) -> Bytes { return Body().f64(v).f64(0); }, Body().f64(1).f64(1)},
    {"complexImaginary", 49, "/dev2345/system/sim/complex", [](double v) -> Bytes { return Body().f64(0).f64(v); }, Body().f64(1).f64(1)},
};

const NonFinite kValues[] = {
    {"nan", std::numeric_limits<double>::quiet_NaN()},
    {"inf", std::numeric_limits<double>::infinity()},
    {"minusInf", -std::numeric_limits<double>::infinity()},
};

void PrintTo(const NumericNode& n, std::ostream* os) { *os << n.name; }
void PrintTo(const NonFinite& v, std::ostream* os) { *os << v.name; }

class NonFiniteSetTest : public ServerTest, public ::testing::WithParamInterface<std::tuple<NumericNode, NonFinite>> {
protected:
  // The value bytes of a get (after the time stamp).
  Bytes valueOf(RawClient& c, const std::string& path) {
    c.send(4, 90, Body().str(path));
    c.expect(6, 90);
    auto v = c.expect(15, 90);
    return Bytes(v.body.begin() + static_cast<long>(v.valuesAt() + 8), v.body.end());
  }
};

TEST_P(NonFiniteSetTest, IsRefusedAndLeavesStateAndStreamsFinite) {
  const auto& [node, bad] = GetParam();
  auto c = connect();
  const std::string samples = "/dev2345/demods/0/sample";
  c->send(11, 6, Body().str(samples));
  c->expect(12, 6);
  server->advance(0.02);
  const Bytes before = valueOf(*c, node.path);
  c->send(node.setType, 7, Body().str(node.path).raw(node.value(bad.value)));
  auto refusal = c->expect(16, 7);
  EXPECT_EQ(refusal.errorCode(), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(refusal.errorText().find(node.path), std::string::npos) << refusal.errorText();
  EXPECT_EQ(valueOf(*c, node.path), before);
  server->advance(0.02);

  c->send(node.setType, 8, Body().str(node.path).raw(node.valid));
  c->expect(10, 8);
  c->expect(15, 8);
  server->advance(0.05);  // everything streamed from here on follows the valid set
  std::size_t seen = 0;
  while (seen < 50) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    if (f->type != 15 || f->reference != 0 || f->path() != samples) continue;
    for (std::uint32_t i = 0; i < f->count(); ++i, ++seen) {
      const std::size_t at = f->valuesAt() + 64 * i;
      ASSERT_TRUE(std::isfinite(f->f64(at + 8)) && std::isfinite(f->f64(at + 16))) << "sample " << seen;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NumericNodes, NonFiniteSetTest, ::testing::Combine(::testing::ValuesIn(kNodes), ::testing::ValuesIn(kValues)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qorvex::simserver::test
