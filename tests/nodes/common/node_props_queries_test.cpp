#include "nodes/common/node_props.hpp"
#include "nodes/common/node_props_texts.hpp"
#include "node_props_test_support.hpp"
#include "support/param_names.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::countIn;
using test::LogCapture;
using test::makeTextContext;
using test::rulesDocument;

class EmbeddedRulesQueriesTest : public ::testing::Test {
protected:
  NodeProps props{makeNodeRulesContext()};
};

TEST_F(EmbeddedRulesQueriesTest, ExistingNodeIsQuietAboutUnknownPaths) {
  LogCapture log;
  EXPECT_TRUE(props.existingNode("/dev123/demods/0/rate"));
  EXPECT_FALSE(props.existingNode("/foo"));
  EXPECT_EQ(countIn(log, "No entry for"), 0u);
  // The miss is cached, so it stays quiet; a new unknown path warns.
  props.getItemValue("/foo", "desc");
  EXPECT_EQ(countIn(log, "No entry for"), 0u);
  props.getItemValue("/bar", "desc");
  EXPECT_EQ(countIn(log, "No entry for /bar"), 1u);
}

TEST_F(EmbeddedRulesQueriesTest, OptionsOfAnEnableNode) {
  const auto tree = props.getOptionsPTree("/dev123/aucarts/0/enable", "");
  ASSERT_EQ(tree.size(), 2u);
  auto it = tree.begin();
  EXPECT_EQ(it->first, "0");
  EXPECT_EQ(it->second.data(), R"("off": Off)");
  ++it;
  EXPECT_EQ(it->first, "1");
  EXPECT_EQ(it->second.data(), R"("on": On)");
}

TEST_F(EmbeddedRulesQueriesTest, DeviceSpecificOptionsAreOfferedOnlyForTheirDevices) {
  const auto values = [&](const std::string& deviceType) {
    std::vector<std::string> out;
    props.forEachOption("/dev1/system/clocks/referenceclock/source", deviceType,
                        [&](const std::string& v, const auto&, const auto&) {
                          out.push_back(v);
                          return true;
                        },
                        "");
    return out;
  };
  EXPECT_THAT(values(""), ElementsAre("0", "1"));
  EXPECT_THAT(values("VarnLI"), ElementsAre("0", "1"));
  EXPECT_THAT(values("Brisk"), ElementsAre("0", "1", "2"));
  EXPECT_THAT(values("BriskQA4"), ElementsAre("0", "1", "2"));
  EXPECT_THAT(values("DunelLI"), ElementsAre("0", "1", "2"));
  EXPECT_EQ(props.resolveKeywordValue("/dev1/system/clocks/referenceclock/source", "BriskSG8", "zsync", ""), 2);
  EXPECT_EQ(props.resolveKeywordValue("/dev1/system/clocks/referenceclock/source", "VarnLI", "zsync", ""),
            std::nullopt);
}

TEST_F(EmbeddedRulesQueriesTest, KeywordValues) {
  EXPECT_EQ(props.resolveKeywordValue("/dev2/demods/0/adcselect", "", "currin0", ""), 1);
  EXPECT_EQ(props.resolveKeywordValue("/dev2/demods/0/adcselect", "PellLI", "auxout1", ""), 5);
  EXPECT_EQ(props.resolveKeywordValue("/dev2/demods/0/adcselect", "", "auxout1", ""), std::nullopt);
  EXPECT_EQ(props.resolveKeywordValue("/dev2/auxouts/0/outputselect", "", "manual", ""), -1);
  EXPECT_EQ(props.resolveKeywordValue("/dev2/demods/0/sinc", "", "nosuch", ""), std::nullopt);
}

TEST_F(EmbeddedRulesQueriesTest, PreprocessorsByDevice) {
  struct Converting : ValuePreprocessor {
    Converting() : ValuePreprocessor("BriskWaveformPreprocessor") {}
    PreprocessedVector preprocess(const void*, std::uint32_t, std::uint64_t) const override {
      return PreprocessedVector(4);
    }
  };
  static const Converting converting;
  const std::string wave = "/DEV8/QAchannels/0/generator/waveforms/3/wave";

  EXPECT_TRUE(props.hasProperty(wave, "preprocessor"));
  EXPECT_TRUE(props.hasProperty("/dev8/qachannels/1/spectroscopy/envelope/wave", "preprocessor"));
  EXPECT_FALSE(props.hasProperty("/dev8/demods/0/rate", "preprocessor"));
  // Named but not registered: no preprocessor.
  EXPECT_EQ(props.getPreprocessor(wave, "BriskQA2"), nullptr);
  props.addPreprocessor(&converting);
  EXPECT_EQ(props.getPreprocessor(wave, "BriskQA2"), &converting);
  EXPECT_EQ(props.getPreprocessor(wave, "VarnLI"), defaultPreprocessor());
  EXPECT_EQ(props.getPreprocessor("/dev8/demods/0/rate", "BriskQA2"), defaultPreprocessor());
}

TEST_F(EmbeddedRulesQueriesTest, SimulatedServerNodesAreDocumented) {
  for (const auto* path :
       {"/dev1/demods/0/sample", "/dev1/demods/3/timeconstant", "/dev1/demods/1/order", "/dev1/demods/0/rate",
        "/dev1/demods/0/harmonic", "/dev1/demods/0/sinc", "/dev1/demods/0/enable", "/dev1/demods/0/oscselect",
        "/dev1/oscs/0/freq", "/dev1/sigins/0/range", "/dev1/auxins/0/sample", "/dev1/dios/0/output",
        "/dev1/scopes/0/wave", "/dev1/system/properties/timebase", "/dev1/system/properties/maxdemodrate",
        "/dev1/features/devtype", "/dev1/features/options", "/dev1/sigouts/0/amplitudes/1", "/dev1/imps/0/sample",
        "/dev1/cnts/0/sample", "/dev1/awgs/0/elf/data", "/qx/about/revision", "/qx/clockbase",
        "/qx/mds/groups/0/locked", "/dev2345/cpus/0/program", "/dev2345/awgs/0/commandtable/data",
        "/dev2345/scopes/0/trigholdoff", "/dev2345/sigouts/0/amplitude", "/dev1234/status/echoread",
        "/dev2345/system/sim/keyword", "/dev2345/system/sim/writeonly", "/qx/debug/level"}) {
    EXPECT_TRUE(props.existingNode(path)) << path;
  }
  EXPECT_EQ(props.getProperty("/dev1/demods/0/timeconstant", "unit", ""), "s");
  EXPECT_EQ(props.getItemValue("/dev1/demods/0/timeconstant", "unitattr"), "true");
}

// Device fallbacks and module-style paths without a leading "/".
class TextRulesQueriesTest : public ::testing::Test {
protected:
  NodeProps props{makeTextContext(rulesDocument(R"(
    <leafRule match="/node">
      <desc>Plain</desc>
      <desc device="Varn">Varn family</desc>
      <desc device="VarnLI">VarnLI type</desc>
      <unit unit="true">V</unit>
      <unit device="Pell" unit="true"></unit>
    </leafRule>
    <leafRule match="/devonly"><desc device="Varn">Only Varn</desc></leafRule>
    <leafRule match="/opts">
      <desc>Options</desc>
      <option value="0"><desc keyword="zero|nil">Zero</desc></option>
      <option value="1"><desc keyword="one" device="Pell">One on Pell</desc></option>
      <option value="2"><desc keyword="two|zero">Two</desc></option>
    </leafRule>
    <branchRule match="zoomFFT"><desc>Zoom FFT</desc>
      <leafRule match="zoomFFT/overlap"><desc>Overlap</desc>
        <option value="3"><desc keyword="full">Full</desc></option>
      </leafRule>
    </branchRule>
    <branchRule match="common"><desc>Common</desc>
      <branchRule match="common/save"><desc>Save</desc>
        <leafRule match="common/save/directory"><desc>Directory</desc></leafRule>
      </branchRule>
    </branchRule>)"))};
};

TEST_F(TextRulesQueriesTest, ResolvePathTriesPrefixThenCommon) {
  EXPECT_EQ(props.resolvePath("overlap", "zoomFFT"), "zoomFFT/overlap");
  EXPECT_EQ(props.resolvePath("/save/directory", "sweep"), "common/save/directory");
  EXPECT_EQ(props.resolvePath("node", "zoomFFT"), "/node");
  EXPECT_EQ(props.resolvePath("nosuch", "sweep"), "nosuch");
}

struct PropertyCase {
  std::string deviceType;
  std::string expected;
};
void PrintTo(const PropertyCase& c, std::ostream* os) { test::printFields(c, os); }

class GetPropertyTest : public TextRulesQueriesTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(GetPropertyTest, TriesTypeThenFamilyThenPlainKey) {
  EXPECT_EQ(props.getProperty("/node", "desc", GetParam().deviceType), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, GetPropertyTest,
                         ::testing::Values(PropertyCase{"", "Plain"}, PropertyCase{"Varn", "Varn family"},
                                           PropertyCase{"VarnQA", "Varn family"}, PropertyCase{"VarnLI", "VarnLI type"},
                                           PropertyCase{"Pell", "Plain"}, PropertyCase{"xyz", "Plain"}),
                         test::CaseName());

TEST_F(TextRulesQueriesTest, EmptyEntriesCountAsAbsent) {
  EXPECT_EQ(props.getProperty("/node", "unit", "PellIA"), "V");
  EXPECT_EQ(props.getProperty("/node", "nokey", "Varn"), "");
}

TEST_F(TextRulesQueriesTest, PropertyQueriesLogTheirAnswer) {
  LogCapture log;
  props.getProperty("node", "desc", "VarnLI");
  EXPECT_THAT(log.text(), HasSubstr("prop = desc, value = VarnLI type, totalPath = /node, deviceType = VarnLI"));
}

TEST_F(TextRulesQueriesTest, DeviceOnlyDescriptionsStillMakeANode) {
  EXPECT_TRUE(props.existingNode("/devonly"));
  EXPECT_EQ(props.getItemValue("/devonly", "desc"), "");
}

TEST_F(TextRulesQueriesTest, OptionsCarryOnlyKeywordsMappedToTheirValue) {
  // "zero" is written for 0 and 2; the later one wins the key, so 0 keeps only "nil".
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  props.forEachOption("/opts", "", [&](const auto& v, const auto& k, const auto&) {
    seen.emplace_back(v, k);
    return true;
  }, "");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "0");
  EXPECT_THAT(seen[0].second, ElementsAre("nil"));
  EXPECT_EQ(seen[1].first, "2");
  EXPECT_THAT(seen[1].second, ElementsAre("two", "zero"));

  const auto pell = props.getOptionsPTree("/opts", "PellLI");
  EXPECT_EQ(pell.size(), 3u);
  EXPECT_EQ(pell.get<std::string>("1"), R"("one": One on Pell)");
  EXPECT_EQ(pell.get<std::string>("0"), R"("nil": Zero)");
}

TEST_F(TextRulesQueriesTest, CallbackCanStopTheIteration) {
  int calls = 0;
  props.forEachOption("/opts", "", [&](const auto&, const auto&, const auto&) { return ++calls < 1; }, "");
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(props.forEachOption("/opts", "", OptionCallback{}, ""), std::bad_function_call);
}

TEST_F(TextRulesQueriesTest, ModuleParameterKeywordWithPrefix) {
  EXPECT_EQ(props.resolveKeywordValue("overlap", "", "full", "zoomFFT"), 3);
  EXPECT_EQ(props.resolveKeywordValue("overlap", "", "none", "zoomFFT"), std::nullopt);
}

}  // namespace
}  // namespace qorvex
