#include "quantum_analyzer_fixture.hpp"
#include "support/param_names.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qorvex::test {
namespace {

namespace pt = boost::property_tree;

struct ParamCase {
  std::string name;
  double defaultValue;
  std::string description;
};

void PrintTo(const ParamCase& c, std::ostream* os) { printFields(c, os); }

class QuantumAnalyzerParams : public QuantumAnalyzerFixture, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(QuantumAnalyzerParams, DefaultAndDocumentation) {
  const auto& c = GetParam();
  const std::string path = "/" + c.name;
  if (c.name == "historylength" || c.name == "clearhistory") {
    EXPECT_EQ(qa->getInt(c.name), static_cast<std::int64_t>(c.defaultValue));
  } else {
    EXPECT_EQ(qa->getDouble(c.name), c.defaultValue);
  }
  pt::ptree tree;
  std::istringstream json(qa->listNodesJSON(path, 0));
  pt::read_json(json, tree);
  const auto& node = tree.get_child(pt::ptree::path_type(path, '\0'));
  EXPECT_EQ(node.get<std::string>("Description"), c.description);
  EXPECT_EQ(node.get<std::string>("Unit"), "None");
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, QuantumAnalyzerParams,
    ::testing::Values(
        ParamCase{"clearhistory", 0, "Remove all records from the history list."},
        ParamCase{"historylength", 10, "Maximum number of entries stored in the measurement history."},
        ParamCase{"rotation", 0, "Rotation angle applied to the recorded complex values."},
        ParamCase{"scalingi", 1, "Scaling factor applied to the I component of the recorded data points."},
        ParamCase{"scalingq", 1, "Scaling factor applied to the Q component of the recorded data points."},
        ParamCase{"shifti", 0, "Translation shift applied to the I component of the recorded data points."},
        ParamCase{"shiftq", 0, "Translation shift applied to the Q component of the recorded data points."}),
    CaseName());

}  // namespace
}  // namespace qorvex::test
