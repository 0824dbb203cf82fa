#include "nodes/common/node_props.hpp"
#include "nodes/common/node_props_texts.hpp"
#include "node_props_test_support.hpp"

#include <boost/property_tree/xml_parser.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace qorvex {
namespace {

using ::testing::HasSubstr;
using test::countIn;
using test::LogCapture;
using test::makeTextContext;
using test::rulesDocument;

const std::string warningText = "Can't parse node properties data - node properties will not be available.";

TEST(NodePropsLoadingTest, EmbeddedTextIsUsedWithoutAFile) {
  test::ScratchWorkingDirectory cwd;
  LogCapture log;
  NodeProps props(makeNodeRulesContext());
  EXPECT_THAT(log.text(), HasSubstr("Using node properties from array (size: " +
                                    std::to_string(embeddedNodeRulesText().size()) + ")"));
  EXPECT_THAT(log.text(), HasSubstr("Try to load node properties from file \"" +
                                    (cwd.path() / "node_props.xml").string() + "\""));
  EXPECT_TRUE(props.existingNode("/dev123/demods/0/rate"));
}

TEST(NodePropsLoadingTest, FileInWorkingDirectoryReplacesEmbeddedTextWithWarning) {
  test::ScratchWorkingDirectory cwd;
  std::ofstream(cwd.path() / "node_props.xml")
      << rulesDocument(R"(<leafRule match="/local"><desc>From the file</desc></leafRule>)");
  LogCapture log;
  NodeProps props(makeNodeRulesContext());
  EXPECT_EQ(props.getItemValue("/local", "desc"), "From the file");
  EXPECT_FALSE(props.existingNode("/dev123/demods/0/rate"));
  // At warning level, naming the file.
  EXPECT_THAT(log.text(), HasSubstr("Using node properties from file \"node_props.xml\""));
  EXPECT_THAT(log.text(), HasSubstr((cwd.path() / "node_props.xml").string()));
  EXPECT_EQ(countIn(log, "Using node properties from array"), 0u);
}

TEST(NodePropsLoadingTest, MalformedFileFailsWithoutFallback) {
  test::ScratchWorkingDirectory cwd;
  std::ofstream(cwd.path() / "module_node_props.xml") << "<nodeProps><leafRule match=\"a\">";
  try {
    NodeProps props(makeModuleRulesContext(""));
    FAIL() << "no exception";
  } catch (const boost::property_tree::xml_parser_error& e) {
    EXPECT_EQ(e.filename(), "module_node_props.xml");
  }
}

TEST(NodePropsLoadingTest, EmptyFileGivesTheWarningAndNoRules) {
  test::ScratchWorkingDirectory cwd;
  std::ofstream(cwd.path() / "node_props.xml").flush();
  LogCapture log;
  NodeProps props(makeNodeRulesContext());
  EXPECT_EQ(countIn(log, warningText), 1u);
  EXPECT_EQ(props.getItemValue("/dev1/demods", "desc"), "");
}

TEST(NodePropsLoadingTest, MalformedEmbeddedTextFails) {
  EXPECT_THROW(NodeProps(makeTextContext("<nodeProps><leafRule>")), boost::property_tree::xml_parser_error);
}

TEST(NodePropsLoadingTest, RootOfAnotherNameLeavesTheNoMatchDefault) {
  LogCapture log;
  NodeProps props(makeTextContext("<rules><leafRule match=\"/a\"><desc>A</desc></leafRule></rules>"));
  EXPECT_EQ(countIn(log, warningText), 1u);
  const auto& item = props.getItem("/a");
  EXPECT_TRUE(item.values.empty());
  EXPECT_TRUE(item.match.empty());
  EXPECT_TRUE(item.extras->options().empty());
}

TEST(NodePropsLoadingTest, DeviceListsSuffixTheKeys) {
  NodeProps props(makeTextContext(rulesDocument(R"(
    <leafRule match="/a">
      <desc device="Pell|Varn">Device text</desc>
      <unit device="Pell" unit="true">V</unit>
      <unit unit="input"/>
      <preprocessor device="Brisk">BriskWaveformPreprocessor</preprocessor>
    </leafRule>
    <leafRule match="/b">
      <desc device="Pell|Varn">Device text</desc>
      <desc>Plain text</desc>
    </leafRule>)")));
  const auto& a = props.getItem("/a").values;
  EXPECT_EQ(a.count("desc"), 0u);
  EXPECT_EQ(a.at("descPell"), "Device text");
  EXPECT_EQ(a.at("descVarn"), "Device text");
  EXPECT_EQ(a.at("unitPell"), "V");
  EXPECT_EQ(a.at("unit"), "");
  EXPECT_EQ(a.at("unitattr"), "input");  // the later unit element's attribute
  EXPECT_EQ(a.at("preprocessorBrisk"), "BriskWaveformPreprocessor");
  EXPECT_EQ(props.getItem("/b").values.at("desc"), "Plain text");
}

TEST(NodePropsLoadingTest, TextsAreTrimmedAndCollapsed) {
  NodeProps props(makeTextContext(rulesDocument(R"(
    <leafRule match="/a"><!-- a comment -->
      <desc>
         Two    words
      </desc>
    </leafRule>)")));
  EXPECT_EQ(props.getItemValue("/a", "desc"), "Two words");
}

TEST(NodePropsLoadingTest, OptionsFillTheTableAndTheKeywords) {
  NodeProps props(makeTextContext(rulesDocument(R"(
    <leafRule match="/a">
      <option value="2"><desc keyword="a|b">T</desc></option>
      <option value=" -1"><desc keyword="neg" device="Varn">Minus</desc><other>x</other></option>
    </leafRule>)")));
  const auto& item = props.getItem("/a");
  const auto options = item.extras->options();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options.at(2).at("all"), R"("a", "b": T)");
  EXPECT_EQ(options.at(-1).at("Varn"), R"("neg": Minus)");
  EXPECT_EQ(item.values.at("a"), "2");
  EXPECT_EQ(item.values.at("b"), "2");
  EXPECT_EQ(item.values.at("negVarn"), " -1");  // the attribute text as written
  EXPECT_EQ(options.begin()->first, -1);        // ascending order
}

TEST(NodePropsLoadingTest, OptionWithoutValueStopsTheBuildKeepingEarlierRules) {
  LogCapture log;
  NodeProps props(makeTextContext(rulesDocument(R"(
    <leafRule match="/a"><desc>A</desc></leafRule>
    <leafRule match="/b"><desc>B</desc><option><desc keyword="x">X</desc></option></leafRule>
    <leafRule match="/c"><desc>C</desc></leafRule>)")));
  EXPECT_EQ(countIn(log, warningText), 1u);
  EXPECT_EQ(props.getItemValue("/a", "desc"), "A");
  EXPECT_EQ(props.getItemValue("/b", "desc"), "[empty]");
  EXPECT_EQ(props.getItemValue("/c", "desc"), "[empty]");
}

TEST(NodePropsLoadingTest, InvalidPatternStopsTheBuild) {
  LogCapture log;
  NodeProps props(makeTextContext(rulesDocument(R"(
    <leafRule match="/a"><desc>A</desc></leafRule>
    <leafRule match="/b(["><desc>B</desc></leafRule>)")));
  EXPECT_EQ(countIn(log, warningText), 1u);
  EXPECT_EQ(props.getItemValue("/a", "desc"), "A");
}

TEST(NodePropsLoadingTest, NestedRuleWithTooFewSegmentsHasNoPatternsAndIsNeverChosen) {
  NodeProps props(makeTextContext(rulesDocument(R"(
    <branchRule match="/a">
      <desc>A</desc>
      <leafRule match="/b"><desc>Short</desc></leafRule>
      <leafRule match="/a/c"><desc>C</desc></leafRule>
    </branchRule>)")));
  EXPECT_EQ(props.getItemValue("/a/b", "desc"), "[empty]");
  EXPECT_EQ(props.getItemValue("/a/c", "desc"), "C");
}

TEST(NodePropsLoadingTest, WithoutDefaultRuleUnmatchedPathsHaveNoOptions) {
  NodeProps props(makeTextContext("<nodeProps><leafRule match=\"/a\"><desc>A</desc></leafRule></nodeProps>"));
  EXPECT_TRUE(props.getOptionsPTree("/zzz", "").empty());
  EXPECT_TRUE(props.existingNode("/zzz"));  // no "[empty]" description either
}

TEST(NodePropsLoadingTest, MissingEntryWarningQuotesTheFileName) {
  LogCapture log;
  NodeProps props(makeTextContext(rulesDocument(""), {}, "dir/we\"ird&name.xml"));
  props.getItem("/nowhere");
  EXPECT_THAT(log.text(), HasSubstr("No entry for /nowhere in \"we&\"ird&&name.xml\""));
}

TEST(NodePropsLoadingTest, EmbeddedRulesHaveTheTopRulesAndTheDefault) {
  NodeProps props(makeNodeRulesContext());
  EXPECT_EQ(props.getItemValue("/dev1", "desc").empty(), false);
  EXPECT_EQ(props.getItemValue("/qx", "desc").empty(), false);
  EXPECT_EQ(props.getItemValue("/nothing/here", "desc"), "[empty]");
  EXPECT_EQ(props.getItemValue("/nothing/here", "unitattr"), "false");
}

}  // namespace
}  // namespace qorvex
