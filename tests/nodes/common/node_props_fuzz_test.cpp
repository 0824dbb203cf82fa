// Randomized inputs for the rules reader and the path matcher: every input
// either builds a rule set or fails with the XML reader's error, and lookups
// never fail. Run under -DQORVEX_SANITIZE=address as well.
#include "nodes/common/node_props.hpp"
#include "nodes/common/node_props_texts.hpp"
#include "node_props_test_support.hpp"

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qorvex {
namespace {

const std::string fragments[] = {"<leafRule match=\"", "<branchRule match=\"", "</leafRule>", "</branchRule>",
                                 "<option value=\"", "<desc keyword=\"", "device=\"", "\">", "${p1}", "(",
                                 "[0-9]+", "/", "|", "\"", "<", ">", "&amp;", "&#0;", "<x>", "</x>"};

std::string mutate(std::string text, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const auto pos = rng() % text.size();
    switch (kind(rng)) {
      case 0: text[pos] = static_cast<char>(rng() % 256); break;
      case 1: text.erase(pos, 1 + rng() % 40); break;
      case 2: text.insert(pos, fragments[rng() % std::size(fragments)]); break;
      default: text.resize(pos); break;
    }
  }
  return text;
}

std::string randomPath(std::mt19937& rng) {
  static const std::string segments[] = {"dev1", "demods", "0", "sample", "qx", "", "abc", "12", "aucarts",
                                         "x(", "$", "system", "properties", "..", "generator", "waveforms"};
  std::string path = (rng() % 4 == 0) ? "" : "/";
  const int n = static_cast<int>(rng() % 8);
  for (int i = 0; i < n; ++i) {
    if (i > 0) path += (rng() % 10 == 0) ? "//" : "/";
    path += segments[rng() % std::size(segments)];
  }
  return path;
}

TEST(NodePropsFuzzTest, MutatedRulesTextsEitherBuildOrFailCleanly) {
  // A smaller document keeps many iterations fast; custom elements exercise the evaluator.
  const std::string base = test::rulesDocument(R"xml(
    <branchRule match="/dev([0-9]+)"><desc>D</desc>
      <branchRule match="/dev[0-9]+/demods"><desc device="Varn|Pell">Demods</desc>
        <leafRule match="/dev[0-9]+/demods/([0-9]+)"><x>${p1 + 1}</x>
          <option value="1"><desc keyword="a|b">A</desc></option>
          <option value="2"><desc keyword="c" device="Brisk">C</desc></option>
        </leafRule>
      </branchRule>
    </branchRule>)xml");
  std::mt19937 rng(20240131);
  int built = 0;
  for (int i = 0; i < 1500; ++i) {
    const auto text = mutate(base, rng);
    try {
      NodeProps props(test::makeTextContext(text, [](const std::string& n) { return n == "x"; }));
      ++built;
      for (int q = 0; q < 5; ++q) {
        const auto path = randomPath(rng);
        props.getItem(path);
        props.getOptionsPTree(path, (q % 2) ? "VarnLI" : "");
        props.resolveKeywordValue(path, "", "a", "");
      }
      props.getItemValue("/dev1/demods/7", "x");
    } catch (const boost::property_tree::xml_parser_error&) {
    }
  }
  EXPECT_GT(built, 0);
}

TEST(NodePropsFuzzTest, RandomPathsOnTheEmbeddedRules) {
  test::ScratchWorkingDirectory cwd;
  NodeProps props(makeNodeRulesContext());
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const auto path = randomPath(rng);
    const auto& item = props.getItem(path);
    EXPECT_EQ(item.path, path);
    props.existingNode(path);
    props.hasProperty(path, "preprocessor");
    props.getPreprocessor(path, "BriskQA4");
  }
}

}  // namespace
}  // namespace qorvex
