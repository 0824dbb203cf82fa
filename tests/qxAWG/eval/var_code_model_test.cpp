// Generated var programs (arithmetic, comparisons, shifts, logic, branches,
// loops, switch, inlined returns) run on the model sequencer against values
// an independent Python model computed with 32-bit wrap
// (tests/python/cadl_eval/make_eval_tables.py), on both instruction families.
#include "qxAWG/eval/eval_harness.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>

namespace qorvex::awg::evaltest {
namespace {

boost::json::value loadTable(const std::string& file) {
  std::ifstream in(std::string(QORVEX_CADL_EVAL_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return boost::json::parse(text.str());
}

class VarCodeOnModel : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(VarCodeOnModel, ComputesWhatThePythonModelComputes) {
  const auto table = loadTable("var_code_cases.json").as_array();
  ASSERT_GT(table.size(), 100u);
  int checked = 0;
  for (const auto& item : table) {
    const auto& c = item.as_object();
    const std::string source(c.at("source").as_string());
    SCOPED_TRACE(source);
    const auto e = evaluateProgram(source, GetParam());
    ASSERT_FALSE(e.errorFlag) << ::testing::PrintToString(e.messageLines());
    std::vector<std::string> names;
    std::map<std::string, std::uint32_t> expected;
    for (const auto& [name, value] : c.at("expect").as_object()) {
      names.emplace_back(name);
      expected[std::string(name)] = static_cast<std::uint32_t>(value.to_number<std::uint64_t>());
    }
    std::string failure;
    const auto got = runOnModel(e, names, GetParam(), failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(got, expected);
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(table.size()));
}

INSTANTIATE_TEST_SUITE_P(Families, VarCodeOnModel, ::testing::Values(16u, 1u),
                         [](const auto& info) { return info.param == 1 ? std::string("Vornik") : std::string("Mosket"); });

// Constant expressions fold to the double Python computes.
TEST(FoldingOracle, ConstantExpressionsFoldLikeIeeeDoubles) {
  const auto table = loadTable("fold_cases.json").as_array();
  ASSERT_GT(table.size(), 100u);
  for (const auto& item : table) {
    const auto& c = item.as_object();
    const std::string source(c.at("source").as_string());
    SCOPED_TRACE(source);
    const auto e = evaluateProgram(source);
    ASSERT_FALSE(e.errorFlag) << ::testing::PrintToString(e.messageLines());
    const auto* r = e.symbol("r");
    ASSERT_NE(r, nullptr);
    const double expected = std::bit_cast<double>(c.at("bits").to_number<std::uint64_t>());
    EXPECT_EQ(r->value.toDouble(), expected) << c.at("value");
  }
}

}  // namespace
}  // namespace qorvex::awg::evaltest
